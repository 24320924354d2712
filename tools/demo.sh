#!/usr/bin/env bash
# The demo: builds the suite (installing what it needs) and runs the whole
# chain on a simulated VHF flight with motion errors:
#   sarsim -> navdump -> trakel -> pulsor -> corner -> dopfor -> pictor, quiklook
# leaving the image, the Sun raster file, the quicklook PNG, the KML overlay
# and every log in ./demo-out (or the folder given as the first argument),
# and printing the point targets' quality.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "${1:-demo-out}" && cd "${1:-demo-out}" && pwd)
bash "$root/tools/install-deps.sh"
echo "Building the suite in $root/build ..."
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" -j"$(nproc)" \
  --target sarsim navdump trakel pulsor corner dopfor pictor quiklook pinpoint >/dev/null
echo "Running the chain on a simulated flight (4096 pulses x 256 range bins, 3 point targets,"
echo "4 m cross-track and 2 m vertical deviations, receiver noise, motion compensation on) ..."
bash "$root/tools/chain.sh" "$out" bin="$root/build/bin" scene=vhf mocomp=Y \
  sim.cross=4 sim.crosscycles=2 sim.vert=2 sim.vertcycles=3 sim.noise=8
echo
echo "Widths are 3 dB widths in pixels; the theory row is the ideal for the same waveform and windows."
echo "Target 2 lies on trakel's reference range bin, where motion compensation is exact."
