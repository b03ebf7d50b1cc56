#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs every test with ctest; builds the
# release programs too (as scripts/run.sh does), whose optimiser warns
# about things the debug build does not see.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Debug -DTARVO_SANITIZE=ON -DTARVO_BENCH=ON >/dev/null
cmake --build build/test -j"$(nproc)"
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DTARVO_TESTS=OFF >/dev/null
cmake --build build/release -j"$(nproc)"
ctest --test-dir build/test -j"$(nproc)" --output-on-failure
