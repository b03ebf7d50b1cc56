#!/usr/bin/env bash
# Installs the Debian packages the build, the programs and the tests need,
# only those that are missing.
set -euo pipefail
packages=(cmake g++ make pkg-config libsdl2-dev libpng-dev libgtest-dev libgmock-dev
  libbenchmark-dev console-setup-linux xvfb xauth libcfitsio-dev fitsverify python3 python3-erfa
  libindi-dev libnova-dev indi-bin dpkg-dev help2man man-db groff-base desktop-file-utils)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
