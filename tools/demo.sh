#!/usr/bin/env bash
# The demo: builds the suite (installing what it needs), simulates a VHF
# flight with motion errors over three point targets with sarsim, processes it
# with one command,
#   tamreproc rec.zov raw.iq demo-out
# and measures the point targets with pinpoint at the positions the flight's
# truth predicts through the image geometry in demo-out/report.json.
# Usage: tools/demo.sh [OUTDIR (default ./demo-out)] [Key=value ... for tamreproc]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "${1:-demo-out}" && cd "${1:-demo-out}" && pwd)
shift || true
bash "$root/tools/install-deps.sh"
echo "Building the suite in $root/build (a few minutes the first time) ..."
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
# A line per compiled file (all of it in build.log); nothing to show when all is built.
if ! cmake --build "$root/build" -j"$(nproc)" \
    --target sarsim navdump trakel pulsor corner submoc dopfor quiklook pinpoint geocode dcest autofocus tamreproc 2>&1 |
    tee "$out/build.log" | { grep --line-buffered -E '^\[ *[0-9]+%\] (Building|Linking)' || true; } |
    sed -u 's/ CXX object / /; s/\.dir\/.*\//: /'; then
  tail -30 "$out/build.log"
  echo "ERROR - the build failed; its output is in $out/build.log" >&2
  exit 1
fi
bin=$root/build/bin

flight=$out/flight
rm -rf "$flight" "$out/cmd" "$out/logs" "$out/blocks" "$out/slurm" "$out/report.json" "$out/run.sh"
mkdir -p "$flight"
echo
echo "Simulating the flight (4096 pulses x 256 range bins, 3 point targets, 4 m cross-track"
echo "and 2 m vertical deviations, receiver noise) into $flight ..."
"$bin/sarsim" out="$flight" scene=vhf cross=4 crosscycles=2 vert=2 vertcycles=3 noise=8 > "$flight/sarsim.out"
cd "$flight"
echo
echo "tamreproc rec.zov raw.iq $out $*"
"$bin/tamreproc" rec.zov raw.iq "$out" "$@"

# The targets' predicted pixels from the truth and the geometry of report.json.
# shellcheck disable=SC1091
source ./truth.env
json=$out/report.json
img() { awk -v k="\"$1\":" '$1 == k { v = $2; sub(/,$/, "", v); gsub(/"/, "", v); print v; exit }' "$json"; }
val() { awk -v k="\"$1\"," '$1 == "{\"key\":" && $2 == k { v = $4; sub(/,$/, "", v); gsub(/"/, "", v); print v; exit }' "$json"; }
first=$(img first_range_m) dr=$(img range_spacing_m) offset=$(img range_peak_offset_bins)
pulse0=$(img first_pulse) perpulse=$(img azimuth_spacing_pulses) k=$(img az_ref_points_per_m)
ffirst=$(img focus_first_range_m) fdr=$(img focus_range_spacing_m) reduc=$(img inv_fft_reduc)
width=$(img columns) height=$(img rows) det=$(img detection_code)
: > "$out/targets.txt"
for i in $(seq 1 "$TARGETS"); do
  v="TARGET_$i"
  read -r rng pulse _ _ <<< "${!v}"
  awk -v R="$rng" -v m="$pulse" -v first="$first" -v dr="$dr" -v off="$offset" -v p0="$pulse0" -v pp="$perpulse" \
      -v k="$k" -v ff="$ffirst" -v fdr="$fdr" -v reduc="$reduc" 'BEGIN {
    row = (R - first) / dr;
    b = int(row + off + 0.5); M = int(k * (ff + b * fdr) + 0.5);
    col = ((m - p0) / pp + 0.5 * (M - 1)) / reduc - int(M / (2 * reduc));
    printf "%.4f %.4f\n", row, col }' >> "$out/targets.txt"
done
os_az=$(awk -v prf="$(val '$InputPRF')" -v V="$(val '$NomGroundSpeed')" -v res="$(val '$NomAzRes')" -v r="$reduc" \
  'BEGIN{ printf "%.6f", prf * res / (V * r) }')
echo
echo "Point targets (pinpoint at the positions truth.env predicts through report.json):"
"$bin/pinpoint" "$out/$(img file)" 3 "$det" "$width" "$height" targets="$out/targets.txt" csv="$out/quality.csv" \
  rngwin="$(val '$PulsorWinConstTime')" azwin="$(val '$WinConstTime'),$(val '$WinConstFreq')" \
  rngchirp="$BANDWIDTH_HZ,$PULSE_LENGTH_S,$A2D_HZ" azos="$os_az" cut=64 > "$out/pinpoint.out"
sed -n '/^Target/,/^Widths/p' "$out/pinpoint.out"
echo
echo "Widths are 3 dB widths in pixels; the theory row is the ideal for the same waveform and windows."
echo "trakel's first-order motion compensation is exact at its reference range bin ($(val RefBin),"
echo "mid-swath); pulsor's full-swath correction from trakel's deviations covers the rest of the"
echo "swath, and submoc the squint within the beam (add FullSwath=N to the demo's arguments to see"
echo "first order alone, Submoc=N to see the line-by-line correction alone). Everything is in $out:"
echo "image.dat (+ image.dat.hdr for GDAL: gdalinfo $out/image.dat), image.png, image.kml,"
echo "image.tif (when geocode is built), report.md, report.json, run.sh (the same run by hand),"
echo "cmd/ and logs/."
