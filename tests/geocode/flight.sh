#!/usr/bin/env bash
# A simulated flight focused to a complex float image, for the geocoding
# tests: sarsim -> navdump -> trakel -> pulsor -> corner -> dopfor.
# Usage: flight.sh OUTDIR BINDIR [sarsim KEY=value ...]
# Leaves truth.env, trakel.log and image.dpf (complex float, PULSES columns
# x RANGE_BINS rows) in OUTDIR.
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
out=$1 bin=$(cd "$2" && pwd)
shift 2
mkdir -p "$out"
cd "$out"
step() {  # step LOG command...: a failure shows the program's report
  local log=$1
  shift
  "$@" > "$log" 2>&1 || { echo "ERROR - $1 failed:" >&2; tail -20 "$log" >&2; exit 1; }
}
step sarsim.out "$bin/sarsim" out=. "$@"
# shellcheck disable=SC1091
source ./truth.env
step navdump.out "$bin/navdump" rec.zov OutF=motion.txt
awk 'NR > 1 { print $1, $2, $6, $7, $8 }' motion.txt > motion5.txt
read -r _ _ _ bin1 <<< "$TARGET_1"
refbin=$(awk -v b="$bin1" 'BEGIN{printf "%d", b + 0.5}')
step trakel.out "$bin/trakel" MotF=motion5.txt Delay0="$DELAY0_S" RefBin="$refbin" A2DFreq="$A2D_HZ" \
  PRF="$PRF_HZ" DataStartLP="$DATA_START_LP" ProcStartLP="$PROC_START_LP" ProcEndLP="$PROC_END_LP" \
  LPIncr="$LP_INCR" OutF=shifts.trk LogF=trakel.log AntDirn="$ANTENNA" NearRngBin=0 FarRngBin=$((RANGE_BINS - 1))
raw_file=raw.iq pulses_file=pulses.pls shift_file=shifts.trk corner_file=pulses.cor image_file=image.dpf
pulsor_log=pulsor.log dopfor_log=dopfor.log pulses_to_use=$PULSES mocomp=Y rngwin=0.08 azwin=0.08 freqwin=1.0
rcc=8 rcc_batch=64 azres=5.0 reduc=1 focus_segments=-1
# shellcheck source=tools/cmdfiles.sh
source "$src/tools/cmdfiles.sh"
pulsor_cmd pulsor.cmd
step pulsor.out "$bin/pulsor" pulsor.cmd
step corner.out "$bin/corner" pulses.pls pulses.cor "$RANGE_BINS" 0 $((PULSES - 1)) 8 mem=2000
dopfor_cmd dopfor.cmd
step dopfor.out "$bin/dopfor" dopfor.cmd
rm -f raw.iq pulses.pls pulses.cor
