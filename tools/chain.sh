#!/usr/bin/env bash
# Runs the whole processing chain on a simulated flight:
#   sarsim -> navdump -> motion columns -> trakel -> [dcest] -> pulsor -> corner
#   -> [autofocus] -> dopfor -> pictor, quiklook, pinpoint
# Usage: tools/chain.sh OUTDIR [option=value ...] [sim.KEY=value ...]
# Options (defaults in brackets):
#   bin=DIR        built programs [build/bin]
#   scene=NAME     vhf, curv or lband [vhf]
#   mocomp=Y/N/full motion compensation: Y trakel's shifts (first order, exact
#                  at trakel's reference bin), full also the residual of every
#                  other range bin from trakel's deviations, N none [Y]
#   rngaxis=a      range reference time axis: spread or exact [spread]
#   kerns=n        trakel's moving-average kernel over motion records [1]
#   trk=ARGS       further trakel arguments, comma-separated (e.g. trk=EllNormal=Y)
#   submoc=Y/N     with mocomp=full: submoc's squint-dependent residual on the
#                  corner-turned lines, before dopfor [N]
#   sub=ARGS       further submoc arguments, comma-separated (e.g. sub=Block=32)
#   nav=rec/true   trakel's positions: the recording's (as navdump reads its
#                  rounded words) or sarsim's unrounded ones [rec]
#   rngwin=a       range reference window constant [0.08]
#   azwin=a        azimuth reference window constant [0.08]
#   freqwin=a      azimuth look window constant [1.0]
#   rcc=n          range curvature correction points (0 none) [8]
#   azres=m        nominal azimuth resolution [5.0 for vhf, 1.0 for curv]
#   refbin=n       trakel's reference range bin [the middle target's bin]
#   reduc=n        inverse FFT size reduction [1]
#   dcest=Y/N      estimate the Doppler centroid from the raw lines and give it
#                  to pulsor ($DopCentroid, $SquintAngle) and to dopfor
#                  ($DopCentroid: squinted reference, range walk and curvature) [N]
#   autofocus=Y/N  autofocus between corner and dopfor, its geometry from the
#                  flight's truth (aperture: the azimuth beam at near range) [N]
#   af=ARGS        further autofocus arguments, comma-separated (e.g. af=Blocks=4)
#   radius=n       pinpoint's search radius around each predicted position [3]
# sim.KEY=value settings go to sarsim (e.g. sim.cross=4 sim.crosscycles=2).
# Leaves every file and log in OUTDIR (times.txt: each program's wall time, s);
# prints the point-target table.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:?usage: tools/chain.sh OUTDIR [option=value ...]}
shift
bin="$here/../build/bin" scene=vhf mocomp=Y rngaxis=spread kerns=1 rngwin=0.08 azwin=0.08 freqwin=1.0 rcc=8 azres="" refbin="" reduc=1
dcest=N autofocus=N af="" radius=3 trk="" nav=rec submoc=N sub=""
sim=()
for a in "$@"; do
  case "$a" in
    sim.*) sim+=("${a#sim.}") ;;
    bin=*|scene=*|mocomp=*|rngaxis=*|kerns=*|rngwin=*|azwin=*|freqwin=*|rcc=*|azres=*|refbin=*|reduc=*|dcest=*|autofocus=*|af=*|radius=*|trk=*|nav=*|submoc=*|sub=*) eval "${a%%=*}=\"\${a#*=}\"" ;;
    *) echo "ERROR - unknown option $a" >&2; exit 1 ;;
  esac
done
case "$mocomp" in Y|N|full) ;; *) echo "ERROR - mocomp must be Y, N or full" >&2; exit 1 ;; esac
case "$rngaxis" in spread|exact) ;; *) echo "ERROR - rngaxis must be spread or exact" >&2; exit 1 ;; esac
case "$nav" in rec|true) ;; *) echo "ERROR - nav must be rec or true" >&2; exit 1 ;; esac
[ "$nav" = true ] && sim+=(navtext=1)
case "$submoc$mocomp" in Nfull|NY|NN|Yfull) ;; *) echo "ERROR - submoc must be N, or Y with mocomp=full" >&2; exit 1 ;; esac
case "$dcest$autofocus" in [YN][YN]) ;; *) echo "ERROR - dcest and autofocus must be Y or N" >&2; exit 1 ;; esac
bin=$(cd "$bin" && pwd)
mkdir -p "$out"
cd "$out"
: > times.txt
[ -n "$azres" ] || { [ "$scene" = curv ] && azres=1.0 || azres=5.0; }

run() {  # run NAME LOG command...: the report goes to LOG, its wall time to times.txt; a failure shows it
  local name=$1 log=$2; shift 2
  local status=0 start
  start=$(date +%s.%N)
  "$@" > "$log" 2>&1 || status=$?
  awk -v n="$name" -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%s %.3f\n", n, b - a }' >> times.txt
  if [ "$status" -ne 0 ]; then
    echo "ERROR - $name failed (status $status); its report ($out/$log):" >&2
    tail -20 "$log" >&2
    exit 1
  fi
}

# 1. The flight.
run sarsim sarsim.out "$bin/sarsim" out=. scene="$scene" "${sim[@]}"
# shellcheck disable=SC1091
source ./truth.env
read -r _ _ _ bin2 <<< "${TARGET_2:-${TARGET_1}}"
[ -n "$refbin" ] || refbin=$(awk -v b="$bin2" 'BEGIN{printf "%d", b + 0.5}')

# 2. Motion records out of the recording; trakel takes PRI, UTC and the INT position.
run navdump navdump.out "$bin/navdump" rec.zov OutF=motion.txt
awk 'NR > 1 { print $1, $2, $6, $7, $8 }' motion.txt > motion5.txt
[ "$nav" = true ] && cp nav.txt motion5.txt

# 3. Range shifts for motion compensation (and the deviations for the full swath).
dev_args=()
[ "$mocomp" = full ] && dev_args=(DevF=deviations.bin)
IFS=, read -r -a trk_args <<< "$trk"
run trakel trakel.out "$bin/trakel" MotF=motion5.txt Delay0="$DELAY0_S" RefBin="$refbin" A2DFreq="$A2D_HZ" \
  PRF="$PRF_HZ" DataStartLP="$DATA_START_LP" ProcStartLP="$PROC_START_LP" ProcEndLP="$PROC_END_LP" \
  LPIncr="$LP_INCR" OutF=shifts.trk LogF=trakel.log AntDirn="$ANTENNA" NearRngBin=0 FarRngBin=$((RANGE_BINS - 1)) \
  KernS="$kerns" "${dev_args[@]}" "${trk_args[@]}"

# 4. Range compression.
raw_file=raw.iq pulses_file=pulses.pls shift_file=shifts.trk corner_file=pulses.cor image_file=image.dpf
pulsor_log=pulsor.log dopfor_log=dopfor.log pulses_to_use=$PULSES rcc_batch=64 focus_segments=-1
dev_file="" exact_axis=N
[ "$rngaxis" = exact ] && exact_axis=Y
if [ "$mocomp" = full ]; then
  mocomp=Y dev_file=deviations.bin dev_refbin=$refbin dev_track_height=$HEIGHT_M dev_terrain_height=0
fi
if [ "$dcest" = Y ]; then
  # The centroid removed by pulsor, and the squint it implies: sin = fdc lambda / (2 V).
  # dopfor focuses with it and moves the range walk with the curvature.
  run dcest dcest.out "$bin/dcest" raw.iq Bins="$RANGE_BINS" PRF="$PRF_HZ" DataType="$DATA_TYPE" \
    Header="$HEADER_BYTES" Footer="$FOOTER_BYTES" DC="$DC_OFFSET" Carrier="$CARRIER_HZ" Bandwidth="$BANDWIDTH_HZ" \
    A2DFreq="$A2D_HZ" OutF=dcest.txt
  dop_centroid=$(awk '/^\$DopCentroid/ { print $NF; exit }' dcest.txt)
  squint_angle=$(awk -v f="$dop_centroid" -v lam="$WAVELENGTH_M" -v V="$SPEED_MS" \
    'BEGIN { s = f * lam / (2 * V); printf "%.6f", atan2(s, sqrt(1 - s * s)) * 45 / atan2(1, 1) }')
fi
# shellcheck source=tools/cmdfiles.sh
source "$here/cmdfiles.sh"
pulsor_cmd pulsor.cmd
run pulsor pulsor.out "$bin/pulsor" pulsor.cmd

# 5. Corner turn: one row per range bin.
run corner corner.out "$bin/corner" pulses.pls pulses.cor "$RANGE_BINS" 0 $((PULSES - 1)) 8 mem=2000

# The slant range of row 0 of the corner-turned lines: a chirp of an even
# number of samples puts each compressed scatterer half a bin before the bin
# of its delay, so the row holds the range half a bin beyond c Delay0 / 2.
near_range=$(awk -v d="$DELAY0_S" -v fs="$A2D_HZ" -v tp="$PULSE_LENGTH_S" 'BEGIN {
  n = int(tp * fs); printf "%.4f", 299792000 * d / 2 + (n % 2 == 0 ? 299792000 / (4 * fs) : 0) }')

# 5b. The squint-dependent residual of the motion compensation.
if [ "$submoc" = Y ]; then
  IFS=, read -r -a sub_args <<< "$sub"
  run submoc submoc.out "$bin/submoc" pulses.cor pulses.sub DevF=deviations.bin Rows="$RANGE_BINS" Cols="$PULSES" \
    PRF="$PRF_HZ" Speed="$SPEED_MS" Carrier="$CARRIER_HZ" PhaseSign=-1 TrackHeight="$HEIGHT_M" TerrainHeight=0 \
    NearRange="$near_range" \
    RangeSpacing="$(awk -v f="$A2D_HZ" 'BEGIN{ printf "%.6f", 299792000 / (2 * f) }')" \
    DopCentroid="${dop_centroid:-0}" DopRemoved="${dop_centroid:-0}" "${sub_args[@]}"
  corner_file=pulses.sub
fi

# 6. Autofocus on the corner-turned lines; dopfor focuses its output.
if [ "$autofocus" = Y ]; then
  IFS=, read -r -a af_args <<< "$af"
  run autofocus autofocus.out "$bin/autofocus" "$corner_file" pulses.af Rows="$RANGE_BINS" Cols="$PULSES" PRF="$PRF_HZ" \
    Speed="$SPEED_MS" Carrier="$CARRIER_HZ" NearRange="$near_range" \
    RangeSpacing="$(awk -v f="$A2D_HZ" 'BEGIN{ printf "%.6f", 299792000 / (2 * f) }')" \
    Aperture="$(awk -v d="$DELAY0_S" -v bw="$AZ_BEAMWIDTH_DEG" 'BEGIN{ a = bw * atan2(1, 1) / 90; printf "%.4f", 299792000 * d * sin(a) / cos(a) }')" \
    PhaseF=autofocus.txt "${af_args[@]}"
  corner_file=pulses.af
fi

# 7. Azimuth compression, complex float output for analysis.
dopfor_cmd dopfor.cmd
[ -z "${dop_centroid:-}" ] || echo "\$DopCentroid                => $dop_centroid" >> dopfor.cmd
run dopfor dopfor.out "$bin/dopfor" dopfor.cmd
width=$(awk '/Output azimuth samples/ { print $NF }' dopfor.log)

# 8. Pictures: Sun raster and quicklook (with the KML overlay from trakel's log).
run pictor pictor.out "$bin/pictor" image.dpf image.ras 3 0 "$width" "$RANGE_BINS"
if [ -x "$bin/quiklook" ]; then
  run quiklook quiklook.out "$bin/quiklook" image.dpf 3 0 "$width" "$RANGE_BINS" PngF=image.png KmlF=image.kml LogF=trakel.log AzAvg=8
fi

# 9. Point-target quality: predicted positions from the truth and the chain's conventions.
#    Range: bin (2R/c - Delay0) fs, less half a bin when the chirp has an even number of samples.
#    Azimuth: closest-approach pulse + (M - 1)/2 - trunc(M/2) for the reference length M;
#    with a centroid fdc (sin = fdc lambda / (2 V)) a target images where the beam centre
#    crossed it: R tan / V earlier, at range R / cos.
L=$(awk -v t="$PULSE_LENGTH_S" -v f="$A2D_HZ" 'BEGIN{ printf "%d", t * f }')
: > targets.txt
for i in $(seq 1 "$TARGETS"); do
  v="TARGET_$i"
  read -r rng pulse _ rbin <<< "${!v}"
  awk -v rbin="$rbin" -v pulse="$pulse" -v rng="$rng" -v L="$L" -v lam="$WAVELENGTH_M" -v res="$azres" -v prf="$PRF_HZ" \
      -v V="$SPEED_MS" -v d0="$DELAY0_S" -v fs="$A2D_HZ" -v reduc="$reduc" -v fdc="${dop_centroid:-0}" 'BEGIN {
    c0 = 2.99792e8; dr = c0 / (2 * fs); R0 = c0 * d0 * 0.5;
    s = fdc * lam / (2 * V); cs = sqrt(1 - s * s);
    rbin += rng * (1 / cs - 1) / dr;
    row = rbin - ((L % 2 == 0) ? 0.5 : 0);
    b = int(row + 0.5); Rf = (2 * b) * dr * 0.5 + R0;
    G = 4 * res * res / (lam * lam) - 0.25;
    M = int(G ^ -0.5 * prf * Rf / V + 0.5);
    pulse -= rng * s / cs * prf / V;
    col = (pulse + 0.5 * (M - 1)) / reduc - int(M / (2 * reduc));
    printf "%.4f %.4f\n", row, col }' >> targets.txt
done
os_az=$(awk -v prf="$PRF_HZ" -v V="$SPEED_MS" -v res="$azres" -v r="$reduc" 'BEGIN{ printf "%.6f", prf * res / (V * r) }')
"$bin/pinpoint" image.dpf 3 0 "$width" "$RANGE_BINS" targets=targets.txt csv=quality.csv \
  rngwin="$rngwin" azwin="$azwin,$freqwin" rngchirp="$BANDWIDTH_HZ,$PULSE_LENGTH_S,$A2D_HZ" azos="$os_az" \
  radius="$radius" cut=64 > pinpoint.out
sed -n '/^Target/,/^Widths/p' pinpoint.out
echo "Image: $out/image.dpf (complex float, $width x $RANGE_BINS); Sun raster: $out/image.ras"
[ -f image.png ] && echo "Quicklook: $out/image.png, KML: $out/image.kml"
echo "Logs: $out/pulsor.log $out/dopfor.log $out/trakel.log; quality table: $out/quality.csv"
