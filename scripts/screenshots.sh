#!/usr/bin/env bash
# Makes the user guide's screenshots (docs/images/*.png) from headless runs
# of TRSVGA16 with the simulated camera. Usage: scripts/screenshots.sh
# [BUILD_DIR] (default build/release).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
exe=$(realpath "$build/TRSVGA16")
out=$(realpath docs/images)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$build/data/STANDARD.PAL" "$build/data/256GRAYS.PAL" "$work/"

# shoot SCRIPT: one headless run in a fresh working directory.
shoot() {
  rm -f "$work"/*.CFG "$work"/*.AST
  printf '%b' "$1" > "$work/script.txt"
  (cd "$work" && "$exe" --headless --camera sim:seed=7 --clock "2024-03-09 22:41:00" \
     --script script.txt > /dev/null)
}

# The start screen.
shoot "wait 1500\nshot $out/start.png\nkey X\n"
# An exposure of 5 s with dynamic scaling (G, then D in the scaling dialog).
shoot "wait 500\nkey G\nwait 300\nkey D\nwait 300\nkey I\ntype 5\nkey Enter\nwait 300\nkey B\n\
wait 2500\nshot $out/exposing.png\nwait 6000\nshot $out/exposure.png\nkey X\n"
# A dialog: the integration time.
shoot "wait 500\nkey I\nwait 300\ntype 2.5\nwait 300\nshot $out/dialog.png\nkey Enter\nwait 300\nkey X\n"
# The zoom: expose, Z, move the cross-hair to the middle, Enter.
shoot "wait 500\nkey G\nwait 300\nkey D\nwait 300\nkey B\nwait 4000\nkey Z\nwait 300\n\
key Right\nwait 100\nkey Right\nwait 100\nkey Right\nwait 100\nkey Right\nwait 100\nkey Right\nwait 100\n\
key Right\nwait 100\nkey Right\nwait 100\nkey Right\nwait 100\nkey Right\nwait 100\nkey Right\nwait 100\n\
key Right\nwait 100\nkey Right\nwait 100\nkey Right\nwait 100\nkey Right\nwait 100\nkey Right\nwait 100\n\
key Down\nwait 100\nkey Down\nwait 100\nkey Down\nwait 100\nkey Down\nwait 100\nkey Down\nwait 100\n\
key Down\nwait 100\nkey Down\nwait 100\nkey Down\nwait 100\nkey Down\nwait 100\nkey Down\nwait 100\n\
key Down\nwait 100\nkey Down\nwait 100\nkey Down\nwait 100\nwait 300\nshot $out/crosshair.png\n\
key Enter\nwait 500\nshot $out/zoom.png\nkey X\n"
echo "written: $(ls "$out")"
