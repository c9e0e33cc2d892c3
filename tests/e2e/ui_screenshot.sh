#!/usr/bin/env bash
# The UI drawn for real: the game runs windowed on SDL's offscreen driver, takes
# screenshots of the race HUD and the menu, and the pictures are checked for the
# game's button orange, the accent yellow and white text, and for the letterbox a
# 4:3 window gets. Skips (exit 0) when the machine cannot make a GL 3.3 context.
# Usage: ui_screenshot.sh path/to/mudline
set -u

MUDLINE=${1:?usage: ui_screenshot.sh path/to/mudline}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export HOME="$WORK/home"
export TMPDIR="$WORK/tmp"
unset XDG_DATA_HOME XDG_STATE_HOME DISPLAY WAYLAND_DISPLAY
mkdir -p "$HOME" "$TMPDIR"
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# shoot NAME ARGS...: plays $WORK/NAME.mud in an offscreen window with a fresh data
# directory; returns 1 when the run failed, 2 when there is no GL here.
shoot() {
    local name=$1
    shift
    SDL_VIDEODRIVER=offscreen "$MUDLINE" --data-dir "$WORK/data-$name" "$@" \
        --script "$WORK/$name.mud" >"$WORK/$name.out" 2>"$WORK/$name.err"
    local status=$?
    # Status 3 is "no OpenGL 3.3 window"; a missing UI font also ends that way and
    # is a fault of the install, not of the machine.
    if [ "$status" -eq 3 ] && ! grep -qF "cannot draw the UI" "$WORK/$name.err"; then
        return 2
    fi
    if [ "$status" -ne 0 ]; then
        fail "$name: exit status $status"
        sed 's/^/    | /' "$WORK/$name.err" | head -20
        return 1
    fi
    return 0
}

printf '%s\n' "load Race" "wait 1" "screenshot $WORK/race.png" "expect scene Race" >"$WORK/race.mud"
printf '%s\n' "load Menu" "wait 1" "screenshot $WORK/menu.png" >"$WORK/menu.mud"
printf '%s\n' "load Menu" "wait 1" "screenshot $WORK/menu43.png" >"$WORK/menu43.mud"

shoot race
case $? in
    2)
        echo "skipped: no OpenGL 3.3 context on SDL's offscreen driver here"
        sed 's/^/    | /' "$WORK/race.err" | head -5
        exit 0
        ;;
esac
shoot menu
shoot menu43 --size 960x720

# check.py FILE WIDTH HEIGHT CHECKS...: a small PNG reader (8-bit RGB/RGBA, all
# five row filters) and colour counts.
cat >"$WORK/check.py" <<'EOF'
import struct, sys, zlib

def read_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"{path}: not a PNG")
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            w, h, depth, colour = struct.unpack(">IIBB", body[:10])
            if depth != 8 or colour not in (2, 6):
                sys.exit(f"{path}: unexpected PNG format depth={depth} colour={colour}")
            bpp = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = w * bpp
    rows, prev = [], bytearray(stride)
    for y in range(h):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 255
        rows.append([tuple(line[x * bpp:x * bpp + 3]) for x in range(w)])
        prev = line
    return w, h, rows

path, want_w, want_h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
w, h, rows = read_png(path)
bad = []
if (w, h) != (want_w, want_h):
    bad.append(f"size {w}x{h}, expected {want_w}x{want_h}")

def near(p, c, tol=14):
    return all(abs(p[i] - c[i]) <= tol for i in range(3))

def count(c, y0=0, y1=None):
    return sum(1 for row in rows[y0:y1] for p in row if near(p, c))

colours = {
    "orange": (237, 140, 31),   # button colour
    "accent": (255, 204, 64),   # titles and HUD captions
    "white": (255, 255, 255),   # text
}
for check in sys.argv[4:]:
    if check == "varied":
        distinct = {p for row in rows for p in row}
        if len(distinct) < 50:
            bad.append(f"only {len(distinct)} distinct colours: the UI is not drawn")
    elif check.startswith("bars="):
        # Letterbox: the top and bottom bands hold the clear colour alone.
        n = int(check[5:])
        for name, band in (("top", rows[:n]), ("bottom", rows[h - n:])):
            seen = {p for row in band for p in row}
            if len(seen) != 1:
                bad.append(f"{name} {n} rows are not one plain colour ({len(seen)} colours)")
        inside = {p for row in rows[n:h - n] for p in row}
        if len(inside) < 50:
            bad.append("nothing drawn between the letterbox bars")
    else:
        name, least = check.split(">=")
        got = count(colours[name])
        if got < int(least):
            bad.append(f"{got} {name} pixels, expected at least {least}")
for b in bad:
    print(f"{path}: {b}")
sys.exit(1 if bad else 0)
EOF

check() {
    [ -f "$1" ] || { fail "no screenshot $1"; return; }
    python3 "$WORK/check.py" "$@" || fail "$(basename "$1") does not show the UI as expected"
}

# A fresh race opens on the instructions: an orange LET'S GO button with white
# text, a yellow title, and the HUD behind them.
check "$WORK/race.png" 1280 720 varied "orange>=5000" "white>=300" "accent>=300"
# The menu: yellow title, orange RACE button, white captions.
check "$WORK/menu.png" 1280 720 varied "orange>=5000" "white>=300" "accent>=1000"
# At 4:3 the 16:9 UI keeps its shape: scale 0.75 and 90-pixel bars above and below
# (on the menu, which has no world behind its UI; in a race the world fills the window).
check "$WORK/menu43.png" 960 720 varied "bars=88" "orange>=2000" "white>=80"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all UI screenshot checks passed"
