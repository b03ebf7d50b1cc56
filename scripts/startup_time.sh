#!/usr/bin/env bash
# Measures how long TRSVGA16 takes from exec to its first main-loop pass,
# headless and in its SDL2 window under Xvfb. Each run gets the script
# "key X": the first pass takes the key and the program ends, so the wall
# time from exec to the end of the process is the start-up, the first pass
# and the short shutdown (the configuration file written, the window
# closed). In the window the pass also waits its 100 ms in real time; that
# is taken off. Prints the median and the fastest of RUNS runs (default 21)
# in ms; on a busy machine the fastest is the closer to an idle one.
# Usage: scripts/startup_time.sh [BUILD_DIR] [RUNS] (default build/release,
# built by scripts/run.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
runs=${2:-21}
exe=$(realpath "$build/TRSVGA16")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$build/data/STANDARD.PAL" "$build/data/256GRAYS.PAL" "$work/"
printf 'key X\n' > "$work/exit.txt"

# median.sh EXE RUNS PAUSE OPTIONS...: runs the program RUNS times in the
# work directory and prints the median and fastest wall time in ms, less
# PAUSE ms.
cat > "$work/median.sh" <<'EOF'
set -euo pipefail
exe=$1 runs=$2 pause=$3
shift 3
times=()
for _ in $(seq "$runs"); do
  rm -f TRSVGA16.CFG
  t0=$(date +%s%N)
  "$exe" "$@" --script exit.txt >/dev/null 2>&1
  t1=$(date +%s%N)
  times+=($(( (t1 - t0) / 1000 - pause * 1000 )))
done
printf '%s\n' "${times[@]}" | sort -n |
  awk '{ v[NR] = $1 } END { printf "%.1f ms (fastest %.1f ms)\n", v[int((NR + 1) / 2)] / 1000, v[1] / 1000 }'
EOF

cd "$work"
printf 'headless:           %s\n' "$(bash median.sh "$exe" "$runs" 0 --headless --camera sim:seed=1)"
printf 'window (Xvfb):      %s\n' "$(xvfb-run -a -s "-screen 0 1280x1024x24" \
  bash median.sh "$exe" "$runs" 100 --camera sim:seed=1)"
