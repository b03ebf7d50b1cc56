#!/usr/bin/env bash
# Installs what is missing, builds indi_tarvo16_ccd and the INDI benchmark in a
# release build and prints the table: the time from sending CCD_EXPOSURE to
# the whole FITS BLOB for our driver and for Debian's indi_simulator_ccd, with
# the client on TCP and on the server's local socket, and the camera's own
# readout (docs/indi.md). The first argument sets the exposures per case
# (default 5); a second, another build's indi_tarvo16_ccd, runs beside ours
# (before and after a change, in one run).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DTARVO_TESTS=OFF -DTARVO_BENCH=ON >/dev/null
cmake --build build/bench -j"$(nproc)" --target bench_indi
exec build/bench/indi/bench_indi "$@"
