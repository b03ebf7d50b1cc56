#!/usr/bin/env bash
# The flake hunt: builds the test build as scripts/test.sh does, runs the
# whole ctest suite RUNS times in a row at -j$(nproc), then LOADED more times
# with a second run of the same suite going at the same time, so the machine
# is loaded by twice the work. Prints one line a run; the log of a run with a
# failure stays in build/test/flake-hunt/. Exit code 0 when every run passed.
#
# Usage: scripts/flake_hunt.sh [RUNS [LOADED]]   (default: 5 2)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
loaded=${2:-2}
jobs=$(nproc)
scripts/install-deps.sh
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Debug -DTARVO_SANITIZE=ON -DTARVO_BENCH=ON >/dev/null
cmake --build build/test -j"$jobs"
logs=build/test/flake-hunt
rm -rf "$logs"
mkdir -p "$logs"
failed=0

# One suite run; its log to $1. Prints the tally of the run.
suite() {
  local log=$1 start rc=0
  start=$(date +%s)
  ctest --test-dir build/test -j"$jobs" --output-on-failure >"$log" 2>&1 || rc=$?
  local tally
  tally=$(grep -E "tests passed|tests failed" "$log" | tail -1)
  echo "${tally:-no tally (ctest exit code $rc)} in $(($(date +%s) - start)) s"
  if [ "$rc" -ne 0 ]; then
    sed -n '/tests FAILED:/,/^[^[:space:]]/p' "$log" | grep -E "^\s+[0-9]+ - " |
      sed 's/^\s*/    failed: /' || true
    return 1
  fi
  rm -f "$log"
}

for i in $(seq 1 "$runs"); do
  echo -n "run $i of $runs: "
  suite "$logs/run-$i.log" || failed=$((failed + 1))
done
for i in $(seq 1 "$loaded"); do
  # The second suite loads the machine; its own tally counts too.
  suite "$logs/load-$i.log" >"$logs/load-$i.tally" &
  load=$!
  echo -n "loaded run $i of $loaded: "
  suite "$logs/loaded-$i.log" || failed=$((failed + 1))
  wait "$load" || failed=$((failed + 1))
  echo "  the run beside it: $(head -1 "$logs/load-$i.tally")"
  grep "failed:" "$logs/load-$i.tally" || true
  rm -f "$logs/load-$i.tally"
done
total=$((runs + 2 * loaded))
echo "flake hunt: $((total - failed)) of $total suite runs passed"
[ "$failed" -eq 0 ]
