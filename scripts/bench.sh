#!/usr/bin/env bash
# Installs what is missing, builds the benchmarks in a release build and
# prints their table. Extra arguments go to Google Benchmark
# (for example --benchmark_filter=Readout).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DTARVO_TESTS=OFF -DTARVO_BENCH=ON >/dev/null
cmake --build build/bench -j"$(nproc)" --target benchmarks
exec build/bench/benchmarks --benchmark_counters_tabular=true "$@"
