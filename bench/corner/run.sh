#!/usr/bin/env bash
# corner on a 1 GiB file (8192 rows x 16384 columns x 8 bytes): wall time of
# one segment and of four segments, each divided by the time of `cat in > out`
# measured in the same run.
# Usage: bench/corner/run.sh [bin dir] [work dir]
set -euo pipefail
bin=${1:-build/bin}
work=${2:-$(mktemp -d "${TMPDIR:-/tmp}/corner-bench-XXXXXX")}
trap 'rm -rf "$work"' EXIT
rows=8192 cols=16384 bpv=8
in="$work/in.bin" out="$work/out.bin"
head -c $((rows * cols * bpv)) /dev/urandom > "$in"

now() { date +%s.%N; }
timed() { local t0; t0=$(now); "$@" > /dev/null; awk -v a="$(now)" -v b="$t0" 'BEGIN{print a - b}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{printf "%.2f", a / b}'; }

cat "$in" > /dev/null   # same cache state for every run
t_cat=$(timed sh -c "cat '$in' > '$out'")
rm -f "$out"
# One segment: the whole 1 GiB block fits the limit.
t_one=$(timed "$bin/corner" "$in" "$out" $cols 0 $((rows - 1)) $bpv mem=1100)
rm -f "$out"
# Four segments: 4112 columns each fit 257 MBytes (16384 / 4112 -> 4 segments).
t_four=$(timed "$bin/corner" "$in" "$out" $cols 0 $((rows - 1)) $bpv mem=257)
segs=$("$bin/corner" "$in" "$out" $cols 0 $((rows - 1)) $bpv mem=257 | grep -c '^Segment')
printf 'cat in > out          : %7.2f s\n' "$t_cat"
printf 'corner, 1 segment     : %7.2f s   ratio %s\n' "$t_one" "$(ratio "$t_one" "$t_cat")"
printf 'corner, %d segments    : %7.2f s   ratio %s\n' "$segs" "$t_four" "$(ratio "$t_four" "$t_cat")"
