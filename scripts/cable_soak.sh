#!/usr/bin/env bash
# Installs what is missing, builds indi_tarvo16_ccd and the cable soak in a
# release build and runs it: exposures one after the other under an
# indiserver of its own, the simulated camera's cable pulled for 1 s every 50
# (docs/indi.md). Arguments: the exposures (default 1000) and the camera port
# (default sim:speed=fast).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DTARVO_TESTS=OFF -DTARVO_BENCH=ON >/dev/null
cmake --build build/bench -j"$(nproc)" --target cable_soak
exec build/bench/indi/cable_soak "$@"
