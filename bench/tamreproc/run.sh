#!/usr/bin/env bash
# tamreproc benchmark: the 8192-pulse x 2048-bin simulated scene (byte IQ,
# three targets, 1.5 m cross-track deviations) processed by
#   - the plain programs run by hand (run.sh of a Jobs=1 plan),
#   - tamreproc Jobs=1 (the same programs, started by the driver),
#   - tamreproc Jobs=2 (blocks through GNU parallel).
# Best wall time of three runs each, and the ratios.
# Usage: bench/tamreproc/run.sh [build dir] [work dir]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
if [ -n "${2:-}" ]; then
  work=$2  # kept
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/tamreproc-bench-XXXXXX")
  trap 'rm -rf "$work"' EXIT
fi
bin=$build/bin
mkdir -p "$work"
cd "$work"
echo "Simulating 8192 pulses x 2048 range bins ..."
"$bin/sarsim" out=. scene=vhf pulses=8192 bins=2048 recordbins=2048 delay0=2.6e-5 cross=1.5 crosscycles=1 \
  notargets target=5000,3000 target=9000,4000 target=14000,5000 > /dev/null
keys=(Geocode=N)  # the derived parameters; the GeoTIFF has a benchmark of its own

best() {  # best command...: the shortest wall time of three runs, in seconds
  local b=1e9 t
  for _ in 1 2 3; do
    rm -rf o
    TIMEFORMAT=%R
    { time "$@" > run.log 2>&1; } 2> time.txt || { cat run.log; exit 1; }
    t=$(cat time.txt)
    b=$(awk -v a="$t" -v b="$b" 'BEGIN{ print (a < b) ? a : b }')
  done
  echo "$b"
}
"$bin/tamreproc" rec.zov raw.iq plan "${keys[@]}" Plan=Y Overwrite=Y > /dev/null
plain=$(best bash plan/run.sh)
one=$(best "$bin/tamreproc" rec.zov raw.iq o "${keys[@]}")
two=$(best "$bin/tamreproc" rec.zov raw.iq o "${keys[@]}" Jobs=2)
rm -rf o
"$bin/tamreproc" rec.zov raw.iq o "${keys[@]}" Jobs=2 > two.out
grep -E '^Note' two.out || :
echo "Load average while measuring: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
stages() { awk -F'[:,]' '/"name":/ { gsub(/[ "{]/, "", $2); printf "%s %.2f s  ", $2, $4 } END { print "" }' "$1"; }
echo "Jobs=2 stages: $(stages o/report.json)"
rm -rf o
"$bin/tamreproc" rec.zov raw.iq o "${keys[@]}" > /dev/null
echo "Jobs=1 stages: $(stages o/report.json)"
printf '%-34s %8s\n' run "wall (s)"
printf '%-34s %8s\n' "plain programs (run.sh)" "$plain"
printf '%-34s %8s   %.3f of the plain programs\n' "tamreproc Jobs=1" "$one" "$(awk -v a="$one" -v b="$plain" 'BEGIN{ print a / b }')"
printf '%-34s %8s   %.2fx faster than Jobs=1\n' "tamreproc Jobs=2" "$two" "$(awk -v a="$one" -v b="$two" 'BEGIN{ print a / b }')"
