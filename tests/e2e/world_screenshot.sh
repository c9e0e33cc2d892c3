#!/usr/bin/env bash
# A race frame on SDL's offscreen driver: the windowed game starts a race and saves a
# screenshot, whose top strip (under the HUD row, above the horizon) must be sky, not
# the window's dark clear. Skips (exit 0) when no GL 3.3 context can be made.
# Usage: world_screenshot.sh path/to/mudline
set -u

MUDLINE=${1:?usage: world_screenshot.sh path/to/mudline}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export HOME="$WORK/home"
export TMPDIR="$WORK/tmp"
unset XDG_DATA_HOME XDG_STATE_HOME DISPLAY WAYLAND_DISPLAY
mkdir -p "$HOME" "$TMPDIR"

printf '%s\n' "frames 20" "screenshot $WORK/race.png" "expect scene Race" >"$WORK/race.mud"
SDL_VIDEODRIVER=offscreen "$MUDLINE" --data-dir "$WORK/data" --level 1 --script "$WORK/race.mud" \
    >"$WORK/out" 2>"$WORK/err"
status=$?
if [ "$status" -eq 3 ]; then
    echo "note: no OpenGL 3.3 on the offscreen driver here; race frame skipped"
    cat "$WORK/err"
    exit 0
fi
if [ "$status" -ne 0 ]; then
    echo "FAIL: race frame: exit status $status"
    sed 's/^/    | /' "$WORK/err" | head -20
    exit 1
fi
if [ "$(head -c 8 "$WORK/race.png" | od -An -tx1 | tr -d ' \n')" != "89504e470d0a1a0a" ]; then
    echo "FAIL: $WORK/race.png is not a PNG"
    exit 1
fi

# What the frame shows: the mean colour of a strip across the top (under the HUD
# row, above the horizon) tells the sky from the clear.
if ! command -v python3 >/dev/null; then
    echo "FAIL: python3 is needed to look at the race frame"
    exit 1
fi
python3 - "$WORK/race.png" <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
pos, idat, w, h = 8, b"", 0, 0
while pos < len(data):
    n, kind = struct.unpack(">I4s", data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + n]
    if kind == b"IHDR":
        w, h, depth, ctype = struct.unpack(">IIBB", body[:10])
        if depth != 8 or ctype != 2:
            sys.exit("FAIL: the screenshot is not 8-bit RGB")
    elif kind == b"IDAT":
        idat += body
    pos += 12 + n
raw, stride, rows, prev = zlib.decompress(idat), w * 3, [], bytearray(w * 3)
for y in range(h):
    f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    for i in range(stride):
        a = line[i - 3] if i >= 3 else 0
        b = prev[i]
        c = prev[i - 3] if i >= 3 else 0
        if f == 1: line[i] = (line[i] + a) & 255
        elif f == 2: line[i] = (line[i] + b) & 255
        elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
        elif f == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    rows.append(line)
    prev = line
top, bottom = int(h * 0.15), int(h * 0.18)
px = [rows[y][x * 3:x * 3 + 3] for y in range(top, bottom) for x in range(0, w, 4)]
r, g, b = (sum(p[k] for p in px) / len(px) for k in range(3))
print(f"race frame {w}x{h}: mean colour near the top ({r:.0f}, {g:.0f}, {b:.0f})")
if b > 50 and b > r:
    print("the world is drawn: sky above the horizon")
else:
    sys.exit("FAIL: the world is not drawn: the frame is the window's clear under the HUD")
PY
