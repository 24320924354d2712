#!/usr/bin/env bash
# Times each data utility on a 1 GiB input against `cat` of the same file and
# prints the ratio (utility time / cat time). Inputs and outputs live in a
# temporary directory that is removed at the end. Not part of the test suite.
#
# usage: run_bench.sh BINDIR [MiB]   (BINDIR holds the utilities; the input
# generator is $UTILS_BENCH_GEN, by default BINDIR/../bench/utils_bench_gen)
set -euo pipefail
bin=${1:?usage: run_bench.sh BINDIR [MiB]}
mib=${2:-1024}
gen=${UTILS_BENCH_GEN:-$bin/../bench/utils_bench_gen}
work=$(mktemp -d "${TMPDIR:-/tmp}/utils-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

iq=$work/in.iq
flt=$work/in.flt
"$gen" iq "$iq" "$mib"
"$gen" float "$flt" "$mib"

bytes=$((mib * 1024 * 1024))
cols=8192                                  # points or values per row
iqrows=$((bytes / (2 * cols)))             # char IQ rows
fltrows=$((bytes / (4 * cols)))            # float rows
fiqrows=$((bytes / (8 * cols)))            # float IQ rows

# Best of five runs of the command: "wall cpu" in seconds (cpu = user +
# system time), each the smallest seen. Dirty pages of earlier runs are
# written back first and the output removed after each run, so that one run
# does not pay for another's writes.
TIMEFORMAT='%R %U %S'
timed() {
  local best="" line
  for _ in 1 2 3 4 5; do
    rm -f "$work/out"
    sync
    line=$({ time "$@" >/dev/null 2>&1; } 2>&1)
    best=$(awk -v l="$line" -v b="$best" 'BEGIN {
      split(l, t, " "); w = t[1]; c = t[2] + t[3]
      if (b != "") { split(b, o, " "); if (o[1] < w) w = o[1]; if (o[2] < c) c = o[2] }
      printf "%.3f %.3f", w, c }')
  done
  rm -f "$work/out"
  echo "$best"
}

# Warm the page cache so that every run reads from memory alike.
cat "$iq" "$flt" >/dev/null

cat_null_iq=$(timed cat "$iq")
cat_copy() { cat "$1" >"$work/out"; }
cat_copy_iq=$(timed cat_copy "$iq")
cat_copy_flt=$(timed cat_copy "$flt")

report() {  # name, "wall cpu" of the utility, "wall cpu" of cat, what cat did
  awk -v n="$1" -v u="$2" -v c="$3" -v what="$4" 'BEGIN {
    split(u, a, " "); split(c, b, " ")
    printf "%-26s %6.2f s (cpu %5.2f)   cat %-15s %6.2f s (cpu %5.2f)   ratio %.2f (cpu %.2f)\n",
           n, a[1], a[2], what, b[1], b[2], a[1] / b[1], a[2] / b[2] }'
}

echo "input: $mib MiB per file; best of five runs; ratio = utility time / cat time"
t=$(timed "$bin/biasprobe" "$iq" "$iqrows" "$cols")
report "biasprobe" "$t" "$cat_null_iq" "to /dev/null"

t=$(timed "$bin/octquant" "$flt" "$work/out" "$fltrows" "$cols" scale=0.25 offset=1)
report "octquant" "$t" "$cat_copy_flt" "to a file"

t=$(timed "$bin/ampform" "$iq" "$work/out" "$iqrows" "$cols" mag char DC_I=127 DC_Q=127)
report "ampform (char, magnitude)" "$t" "$cat_copy_iq" "to a file"

t=$(timed "$bin/ampform" "$flt" "$work/out" "$fiqrows" "$cols" pow float)
report "ampform (float, power)" "$t" "$cat_copy_flt" "to a file"

t=$(timed "$bin/byteflip" "$flt" "$work/out" "$fltrows" "$cols" 4)
report "byteflip" "$t" "$cat_copy_flt" "to a file"

# in place: every run flips the file back and forth
t=$(timed "$bin/byteflip" "$flt" "$flt" "$fltrows" "$cols" 4)
report "byteflip (in place)" "$t" "$cat_copy_flt" "to a file"

t=$(timed "$bin/quadflip" "$flt" "$work/out" "$((bytes / 4))")
report "quadflip" "$t" "$cat_copy_flt" "to a file"
