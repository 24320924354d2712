#!/usr/bin/env bash
# corner on a 1 GiB file (8192 rows x 16384 columns x 8 bytes): wall time of
# one segment and of four segments, each divided by the time of `cat in > out`
# measured in the same run. Each is the best of three rounds, run in turn,
# with the page cache flushed (sync) and the output removed before each run.
# Usage: bench/corner/run.sh [bin dir] [work dir]
set -euo pipefail
bin=${1:-build/bin}
work=${2:-$(mktemp -d "${TMPDIR:-/tmp}/corner-bench-XXXXXX")}
trap 'rm -rf "$work"' EXIT
rows=8192 cols=16384 bpv=8
in="$work/in.bin" out="$work/out.bin"
head -c $((rows * cols * bpv)) /dev/urandom > "$in"
cat "$in" > /dev/null

now() { date +%s.%N; }
timed() { rm -f "$out"; sync; local t0; t0=$(now); "$@" > /dev/null; awk -v a="$(now)" -v b="$t0" 'BEGIN{print a - b}'; }
best() { awk -v a="$1" -v b="$2" 'BEGIN{print (b == "" || a < b) ? a : b}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{printf "%.2f", a / b}'; }

t_cat="" t_one="" t_four=""
for round in 1 2 3; do
  t_cat=$(best "$(timed sh -c "cat '$in' > '$out'")" "$t_cat")
  # One segment: the whole 1 GiB fits the limit.
  t_one=$(best "$(timed "$bin/corner" "$in" "$out" $cols 0 $((rows - 1)) $bpv mem=1100)" "$t_one")
  # Four segments: 4112 columns each fit 257 MBytes (16384 / 4112 -> 4 segments).
  t_four=$(best "$(timed "$bin/corner" "$in" "$out" $cols 0 $((rows - 1)) $bpv mem=257)" "$t_four")
done
segs=$("$bin/corner" "$in" "$out" $cols 0 $((rows - 1)) $bpv mem=257 | grep -c '^Segment')
printf 'cat in > out          : %7.2f s\n' "$t_cat"
printf 'corner, 1 segment     : %7.2f s   ratio %s\n' "$t_one" "$(ratio "$t_one" "$t_cat")"
printf 'corner, %d segments    : %7.2f s   ratio %s\n' "$segs" "$t_four" "$(ratio "$t_four" "$t_cat")"
