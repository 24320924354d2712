#!/usr/bin/env bash
# Builds the suite and runs every test twice: a Release build, then a build
# with AddressSanitizer and UndefinedBehaviorSanitizer. The sanitizer pass
# leaves out the tests labelled release-only (end-to-end runs on simulated
# flights that take minutes when sanitized).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)

echo "== Release build =="
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTAMRE_TESTS=ON >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs")

echo "== Sanitizer build (address, undefined) =="
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
      -DTAMRE_SANITIZE=ON -DTAMRE_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build-asan && ctest --output-on-failure -j"$jobs" -LE release-only)
