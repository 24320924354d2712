#!/usr/bin/env bash
# Installs the Debian packages the suite needs to build and test (as root or with sudo).
set -euo pipefail
pkgs=(g++ cmake make pkg-config libfftw3-dev libgtest-dev googletest libbenchmark-dev libpng-dev
      libgdal-dev libisal-dev gdal-bin parallel help2man clang libclang-rt-14-dev slurm-wlm munge)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi
