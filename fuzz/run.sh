#!/usr/bin/env bash
# Builds the fuzz targets and runs each on its corpus.
#   bash fuzz/run.sh [SECONDS] [JOBS] [TARGET ...]
# SECONDS per target (default 60), JOBS targets at a time (default 2). New
# inputs the fuzzers find go to build-fuzz/corpus/<target>, never into the
# checked-in seeds under fuzz/corpus/<target>. A crash, a sanitizer report,
# a leak, a timeout (one input over 10 s) or an input over 2 GiB of memory
# fails the run; the input that did it is kept as
# build-fuzz/artifacts/<target>-crash-... (or -timeout-, -leak-, -oom-), and
# `build-fuzz/fuzz/fuzz_<target> <that file>` reproduces it.
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-60}
jobs=${2:-2}
shift $(( $# > 2 ? 2 : $# ))
build=${TAMRE_FUZZ_BUILD:-build-fuzz}
# Absolute: a finding is written while the target works in a folder of its own.
mkdir -p "$build"
build=$(cd "$build" && pwd)

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTAMRE_FUZZ=ON -DTAMRE_TESTS=OFF \
  -DTAMRE_BENCH=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target fuzz_all

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for d in fuzz/corpus/*/; do targets+=("$(basename "$d")"); done
fi
mkdir -p "$build/artifacts" "$build/corpus" "$build/logs" "$build/work"
export TMPDIR="$build/work"  # the targets' own folders, removed at the end
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

run_one() {  # run_one TARGET: status in $build/logs/TARGET.status
  local t=$1 bin="$build/fuzz/fuzz_$1" status=0
  mkdir -p "$build/corpus/$t"
  "$bin" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$t-" "$build/corpus/$t" "$PWD/fuzz/corpus/$t" \
    > "$build/logs/$t.log" 2>&1 < /dev/null || status=$?
  echo "$status" > "$build/logs/$t.status"
}

running=0
for t in "${targets[@]}"; do
  if [ ! -x "$build/fuzz/fuzz_$t" ]; then
    echo "fuzz_$t is not built" > "$build/logs/$t.log"
    echo 1 > "$build/logs/$t.status"
    continue
  fi
  echo "fuzzing $t for $secs s"
  run_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait || true
rm -rf "$build/work"

failed=0
printf '%-16s %8s %12s %8s %s\n' target status executions edges finding
for t in "${targets[@]}"; do
  log="$build/logs/$t.log"
  status=$(cat "$build/logs/$t.status")
  execs=$(awk '/stat::number_of_executed_units/ { print $2 }' "$log" | tail -1 || true)
  edges=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | awk '{ print $2 }' || true)
  finding=$(grep -m1 -o -E 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer): [a-z-]+|runtime error|SUMMARY: UndefinedBehaviorSanitizer[^ ]*|ALARM: working on the last Unit for [0-9]+ seconds|out-of-memory|deadly signal' "$log" || true)
  printf '%-16s %8s %12s %8s %s\n' "$t" "$status" "${execs:-?}" "${edges:-?}" "${finding:-none}"
  if [ "$status" -ne 0 ]; then
    failed=1
    echo "---- $t (last lines of $log):"
    tail -40 "$log"
    ls "$build/artifacts/$t-"* 2>/dev/null || true
  fi
done
exit "$failed"
