#!/usr/bin/env bash
# The demo: builds the suite (installing what it needs) and runs the
# processing chain on a small generated data set, leaving everything in
# ./demo-out (or the folder given as the first argument).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "${1:-demo-out}" && cd "${1:-demo-out}" && pwd)
bash "$root/tools/install-deps.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" -j"$(nproc)" --target corner >/dev/null
bin="$root/build/bin"

cd "$out"
# A range-compressed data set stand-in: 1024 pulses x 2048 range bins of
# float IQ (8 bytes a point), with a 16-byte header on each pulse.
rows=1024 cols=2048 bpv=8 header=16
head -c $((rows * (cols * bpv + header))) /dev/urandom > pulses.pls
"$bin/corner" pulses.pls pulses.cor $cols 0 $((rows - 1)) $bpv header=$header mem=4 > corner.log
echo "corner turned $rows pulses x $cols range bins into $cols azimuth lines of $rows points:"
ls -l "$out"/pulses.pls "$out"/pulses.cor
echo "report: $out/corner.log"
