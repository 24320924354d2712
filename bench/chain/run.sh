#!/usr/bin/env bash
# Chain benchmark: a simulated scene of 8192 pulses x 2048 range bins of
# unsigned char IQ through pulsor, corner and dopfor. For each program: wall
# time, peak memory, and the ratio to the limit of the same work measured in
# this run (the FFTW transforms alone, plus reading its input and writing its
# output once with cat).
# Usage: bench/chain/run.sh [build dir] [work dir]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
work=${2:-$(mktemp -d "${TMPDIR:-/tmp}/chain-bench-XXXXXX")}
trap 'rm -rf "$work"' EXIT
bin=$build/bin
cd "$work"

pulses=8192 bins=2048
echo "Simulating $pulses pulses x $bins range bins ..."
"$bin/sarsim" out=. scene=vhf pulses=$pulses bins=$bins recordbins=2048 delay0=2.6e-5 \
  notargets target=5000,3000 target=9000,4000 target=14000,5000 > /dev/null
source ./truth.env

# measure NAME command...: wall seconds and peak resident memory (MiB) of one run.
measure() {
  python3 - "$@" <<'PY'
import resource, subprocess, sys, time
t0 = time.monotonic()
r = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
t = time.monotonic() - t0
if r.returncode != 0:
    sys.exit("failed: " + " ".join(sys.argv[1:]))
print("%.3f %.1f" % (t, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024.0))
PY
}
copytime() {  # seconds to read $1 and write a file of the same bytes
  local t0 t1; t0=$(date +%s.%N); cat "$1" > copy.tmp; t1=$(date +%s.%N); rm -f copy.tmp
  awk -v a="$t1" -v b="$t0" 'BEGIN{ printf "%.3f", a - b }'
}
div() { awk -v a="$1" -v b="$2" 'BEGIN{ printf "%.2f", a / b }'; }

# Command files as the chain script writes them: range compression on
# (5 MHz chirp of 10 us), no motion compensation, float output; dopfor with
# complex float output, 8-point range curvature correction in batches of 256
# bins and one reference function per 16 range bins.
source "$here/../../tools/cmdfiles.sh"
raw_file=raw.iq pulses_file=pulses.pls shift_file=none corner_file=pulses.cor image_file=image.dpf
pulsor_log=null dopfor_log=null pulses_to_use=$pulses mocomp=N rngwin=0.08 azwin=0.08 freqwin=1.0
rcc=8 rcc_batch=256 azres=5.0 reduc=1 focus_segments=$((bins / 16))
pulsor_cmd pulsor.cmd
dopfor_cmd dopfor.cmd
read -r t_pulsor m_pulsor <<< "$(measure "$bin/pulsor" pulsor.cmd)"
L=$(awk -v t="$PULSE_LENGTH_S" -v f="$A2D_HZ" 'BEGIN{ printf "%d", t * f }')
nr=1; while [ $nr -lt $((bins + L)) ]; do nr=$((nr * 2)); done
f_pulsor=$("$build/bench/fft_limit" $nr $pulses)
io_pulsor=$(awk -v a="$(copytime raw.iq)" -v b="$(copytime pulses.pls)" 'BEGIN{ print (a + b) / 2 }')

# corner: one segment.
read -r t_corner m_corner <<< "$(measure "$bin/corner" pulses.pls pulses.cor $bins 0 $((pulses - 1)) 8 mem=1000)"
io_corner=$(copytime pulses.pls)

read -r t_dopfor m_dopfor <<< "$(measure "$bin/dopfor" dopfor.cmd)"
"$bin/dopfor" dopfor.cmd > dopfor.out
na=$(awk '/^FFT size/ { print $(NF-1) }' dopfor.out)
f_dopfor=$("$build/bench/fft_limit" $na $((bins + bins / 16)))
io_dopfor=$(awk -v a="$(copytime pulses.cor)" -v b="$(copytime image.dpf)" 'BEGIN{ print (a + b) / 2 }')

lim_pulsor=$(awk -v a="$f_pulsor" -v b="$io_pulsor" 'BEGIN{ print a + b }')
lim_dopfor=$(awk -v a="$f_dopfor" -v b="$io_dopfor" 'BEGIN{ print a + b }')
in_mb=$(( $(stat -c %s raw.iq) / 1048576 )) pls_mb=$(( $(stat -c %s pulses.pls) / 1048576 ))
printf '%-8s %9s %10s %10s %7s   %s\n' program "wall (s)" "peak MiB" "limit (s)" ratio "limit = FFTW alone + reading and writing its files once"
printf '%-8s %9s %10s %10s %7s   FFT %d x %d fwd+inv, %d MiB in, %d MiB out\n' pulsor "$t_pulsor" "$m_pulsor" "$lim_pulsor" "$(div "$t_pulsor" "$lim_pulsor")" $nr $pulses $in_mb $pls_mb
printf '%-8s %9s %10s %10s %7s   copy of %d MiB\n' corner "$t_corner" "$m_corner" "$io_corner" "$(div "$t_corner" "$io_corner")" $pls_mb
printf '%-8s %9s %10s %10s %7s   FFT %d x %d fwd+inv\n' dopfor "$t_dopfor" "$m_dopfor" "$lim_dopfor" "$(div "$t_dopfor" "$lim_dopfor")" "$na" $((bins + bins / 16))
