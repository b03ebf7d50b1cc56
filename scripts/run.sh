#!/usr/bin/env bash
# Installs what is missing, builds the programs, prepares a working directory
# holding the palette files and starts TRSVGA16 in a window with the
# simulated camera. Extra arguments go to the program's host
# (for example: scripts/run.sh --camera sim:model=16).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DTARVO_TESTS=OFF >/dev/null
cmake --build build/release -j"$(nproc)"
mkdir -p run
cp -n build/release/data/STANDARD.PAL build/release/data/256GRAYS.PAL run/ 2>/dev/null || true
cd run
exec ../build/release/TRSVGA16 --camera sim "$@"
