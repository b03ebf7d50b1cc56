#!/usr/bin/env bash
# Installs the Debian packages the build, the programs and the tests need,
# only those that are missing: as root with apt-get, as another user through
# sudo. A user without sudo is told in one line what is missing and what to
# run as root (exit code 1).
set -euo pipefail
packages=(cmake g++ make pkg-config libsdl2-dev libpng-dev libgtest-dev libgmock-dev
  libbenchmark-dev console-setup-linux xvfb xauth libcfitsio-dev fitsverify python3 liberfa-dev
  libindi-dev libnova-dev indi-bin dpkg-dev file help2man man-db groff-base desktop-file-utils)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -gt 0 ] || exit 0
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "install-deps.sh: missing packages: ${missing[*]}; as root, run:" \
      "apt-get update && apt-get install ${missing[*]}" >&2
    exit 1
  fi
  as_root=(sudo)
fi
echo "Installing: ${missing[*]}"
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
