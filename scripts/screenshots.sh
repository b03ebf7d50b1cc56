#!/usr/bin/env bash
# Makes the user guide's screenshots (docs/images/*.png) from headless runs
# with the simulated camera: TRSVGA16 for most, TARVO16 for the 16-colour
# picture. Usage: scripts/screenshots.sh [BUILD_DIR] (default build/release;
# build it with: cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release
# -DTARVO_TESTS=OFF && cmake --build build/release).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
for exe in TRSVGA16 TARVO16; do
  [ -x "$build/$exe" ] || { echo "no $build/$exe: build the programs first" >&2; exit 1; }
done
out=$(realpath docs/images)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$build/data/STANDARD.PAL" "$build/data/256GRAYS.PAL" "$work/"

# shoot EXE SCRIPT: one headless run in a fresh working directory. The
# pointer is moved off the middle of the screen first, except where the
# script moves it itself.
shoot() {
  local exe
  exe=$(realpath "$build/$1")
  rm -f "$work"/*.CFG "$work"/*.AST "$work"/*.png
  printf '%b' "$2" > "$work/script.txt"
  (cd "$work" && "$exe" --headless --camera sim:seed=7 --clock "2024-03-09 22:41:00" \
     --script script.txt > /dev/null)
}

# crop IN OUT X1 Y1 X2 Y2 SCALE: a part of an indexed screenshot, each pixel
# repeated SCALE times in both directions (python3 with the standard library
# only; the screenshots are 8-bit palette PNGs).
crop() {
  python3 - "$@" <<'EOF'
import struct, sys, zlib
src, dst, x1, y1, x2, y2, k = sys.argv[1], sys.argv[2], *map(int, sys.argv[3:8])
data = open(src, 'rb').read()
pos, chunks = 8, []
while pos < len(data):
    n, kind = struct.unpack('>I4s', data[pos:pos + 8])
    chunks.append((kind, data[pos + 8:pos + 8 + n]))
    pos += 12 + n
head = dict(chunks)[b'IHDR']
w, h, depth, colour = struct.unpack('>IIBB', head[:10])
assert depth == 8 and colour == 3, 'an 8-bit palette PNG is expected'
raw = zlib.decompress(b''.join(c for t, c in chunks if t == b'IDAT'))
rows, prev = [], bytearray(w)
for y in range(h):
    f, line = raw[y * (w + 1)], bytearray(raw[y * (w + 1) + 1:(y + 1) * (w + 1)])
    for x in range(w):
        a = line[x - 1] if x else 0
        b = prev[x]
        c = prev[x - 1] if x else 0
        if f == 1: line[x] = (line[x] + a) & 255
        elif f == 2: line[x] = (line[x] + b) & 255
        elif f == 3: line[x] = (line[x] + (a + b) // 2) & 255
        elif f == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    rows.append(line)
    prev = line
out = bytearray()
for y in range(y1, y2 + 1):
    line = b''.join(bytes([v]) * k for v in rows[y][x1:x2 + 1])
    out += (b'\0' + line) * k
def chunk(t, c):
    return struct.pack('>I', len(c)) + t + c + struct.pack('>I', zlib.crc32(t + c))
ow, oh = (x2 - x1 + 1) * k, (y2 - y1 + 1) * k
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', ow, oh, 8, 3, 0, 0, 0))
png += chunk(b'PLTE', dict(chunks)[b'PLTE'])
png += chunk(b'IDAT', zlib.compress(bytes(out), 9)) + chunk(b'IEND', b'')
open(dst, 'wb').write(png)
EOF
}

park="wait 200\nmouse 630 470\n"

# The start screen, and from it the menu and the clock panel enlarged.
shoot TRSVGA16 "${park}wait 1300\nshot $out/start.png\nkey X\n"
crop "$out/start.png" "$out/menu.png" 125 70 290 345 2
crop "$out/start.png" "$out/clock.png" 306 83 635 144 2
# An exposure of 5 s with dynamic scaling (G, then D in the scaling dialog).
shoot TRSVGA16 "${park}wait 300\nkey G\nwait 300\nkey D\nwait 300\nkey I\ntype 5\nkey Enter\n\
wait 300\nkey B\nwait 2500\nshot $out/exposing.png\nwait 6000\nshot $out/exposure.png\nkey X\n"
# A dialog: the integration time.
shoot TRSVGA16 "${park}wait 300\nkey I\nwait 300\ntype 2.5\nwait 300\nshot $out/dialog.png\n\
key Enter\nwait 300\nkey X\n"
# The zoom: expose, Z, move the cross-hair towards the middle, Enter.
moves=""
for _ in $(seq 15); do moves+="key Right\nwait 100\n"; done
for _ in $(seq 13); do moves+="key Down\nwait 100\n"; done
shoot TRSVGA16 "${park}wait 300\nkey G\nwait 300\nkey D\nwait 300\nkey B\nwait 4000\nkey Z\n\
wait 300\n${moves}wait 300\nshot $out/crosshair.png\nkey Enter\nwait 500\nshot $out/zoom.png\nkey X\n"
# A new dark frame: the prompt to close the camera.
shoot TRSVGA16 "${park}wait 300\nkey D\nwait 300\nkey N\nwait 300\ntype 3\nkey Enter\nwait 300\n\
shot $out/darkframe.png\ncamera scene dark\nkey Enter\nwait 9000\ncamera scene sky\n\
type DARK.AST\nkey Enter\nwait 1500\nkey X\n"
# A flat field that is not there: the warning of the next exposure.
shoot TRSVGA16 "${park}wait 300\nkey T\nwait 300\nkey E\nwait 300\ntype FLAT.AST\nkey Enter\n\
wait 500\nkey B\nwait 1000\nshot $out/warning.png\nkey Enter\nwait 500\nkey X\n"
# A save that fails: a name in a directory that is missing.
shoot TRSVGA16 "${park}wait 300\nkey G\nwait 300\nkey D\nwait 300\nkey B\nwait 4000\nkey S\n\
wait 300\ntype M42/1.AST\nkey Enter\nwait 500\nshot $out/savefailed.png\nkey Enter\nwait 500\nkey X\n"
# A series of three pictures, 5 s apart, during the first picture.
shoot TRSVGA16 "${park}wait 300\nkey G\nwait 300\nkey D\nwait 300\nkey U\nwait 300\ntype M42\n\
key Enter\nwait 300\ntype 3\nkey Enter\nwait 300\ntype 5\nkey Enter\nwait 1500\n\
shot $out/series.png\nwait 20000\nkey X\n"
# The 16-colour build after an exposure with dynamic scaling.
shoot TARVO16 "${park}wait 300\nkey G\nwait 300\nkey D\nwait 300\nkey B\nwait 4000\n\
shot $out/tarvo16.png\nkey X\n"
echo "written: $(cd "$out" && ls)"
