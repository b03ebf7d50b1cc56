#!/usr/bin/env bash
# Measures the CPU use of TRSVGA16 in its SDL2 window under Xvfb over 10 s
# in four waiting states: the main loop, an input field, the link-lost box
# and a 30 s exposure counting down. Prints one line per state with the
# share of one core. Usage: scripts/idle_cost.sh [BUILD_DIR] (default
# build/release, built by scripts/run.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
exe=$(realpath "$build/TRSVGA16")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$build/data/STANDARD.PAL" "$build/data/256GRAYS.PAL" "$work/"
hz=$(getconf CLK_TCK)

# measure NAME CAMERA SCRIPT: starts the program, waits 4 s for the state to
# settle, then reads its CPU ticks over 10 s.
measure() {
  local name=$1 camera=$2 script=$3
  printf '%b' "$script" > "$work/script.txt"
  rm -f "$work/TRSVGA16.CFG"
  (cd "$work" && exec xvfb-run -a -s "-screen 0 1280x1024x24" "$exe" --camera "$camera" \
      --script "$work/script.txt" >/dev/null 2>&1) &
  local runner=$!
  local pid=""
  for _ in $(seq 50); do
    pid=$(pgrep -n -f "^$exe" || true)
    [ -n "$pid" ] && break
    sleep 0.1
  done
  [ -n "$pid" ] || { echo "$name: the program did not start"; return 1; }
  sleep 4
  local t0 t1
  t0=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  sleep 10
  t1=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  kill -TERM "$pid" 2>/dev/null || true
  wait "$runner" 2>/dev/null || true
  awk -v n="$name" -v d=$((t1 - t0)) -v hz="$hz" \
    'BEGIN { printf "%-28s %5.2f %% of one core\n", n, 100 * d / hz / 10 }'
}

measure "main loop" "sim:seed=1" ""
measure "input field waiting" "sim:seed=1" "wait 1000\nkey I\n"
measure "link-lost box waiting" "none" ""
measure "30 s exposure counting down" "sim:seed=1" "wait 1000\nkey I\ntype 30\nkey Enter\nwait 1000\nkey B\n"
