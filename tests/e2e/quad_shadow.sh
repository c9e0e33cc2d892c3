#!/usr/bin/env bash
# The quads' sun shadows on the ground, read back from real frames at quality 2 on
# SDL's offscreen driver: on level 2's start line a rival's quad is put just ahead and
# left of the player's, on the lit road, and the frame is saved; the rival is then put
# far away and the frame saved again. The road right under and beside the rival's
# wheels (where the sun casts its shadow) must be much darker in the first frame than
# the same road in the second. This is the shadow overlay's work: it redraws the road's
# patches under each quad with the quads' own shadow map, so a patch drawn wrong there
# (its indices read with the wrong size, say) leaves the road lit under the quad.
# Skips (exit 0) when no GL 3.3 context can be made.
# Usage: quad_shadow.sh path/to/mudline
set -u

MUDLINE=${1:?usage: quad_shadow.sh path/to/mudline}
. "$(dirname "$0")/../support/sandbox.sh"

printf '%s\n' "set gameplaystart int 1" "load Race" "wait until active CounterPanel true 2" \
    "place OppQuad1 at PlayerQuad1 -2.5 0 4" "frames 20" "screenshot $WORK/near.png" \
    "place OppQuad1 at World 0 -200 0" "frames 2" "screenshot $WORK/away.png" \
    "expect scene Race" >"$WORK/shadow.mud"
SDL_VIDEODRIVER=offscreen "$MUDLINE" --data-dir "$WORK/data" --level 2 --quality 2 \
    --script "$WORK/shadow.mud" >"$WORK/out" 2>"$WORK/err"
status=$?
if [ "$status" -eq 3 ]; then
    echo "note: no OpenGL 3.3 on the offscreen driver here; quad shadow skipped"
    exit 0
fi
if [ "$status" -ne 0 ]; then
    echo "FAIL: the shadow run ended with status $status"
    sed 's/^/    | /' "$WORK/err" | head -20
    exit 1
fi

python3 - "$WORK/near.png" "$WORK/away.png" "$(dirname "$0")/../support" <<'PY'
import sys
sys.path.insert(0, sys.argv[3])
from png_check import read_png

near, away = (read_png(p) for p in sys.argv[1:3])
width, height, near_rows = near[:3]
away_rows = away[2]
bpp = len(near_rows[0]) // width
if (width, height) != (1280, 720):
    sys.exit(f"FAIL: the frames are {width}x{height}, not 1280x720")

def brightness(rows, x0, y0, x1, y1):
    return sum(sum(rows[y][x * bpp:x * bpp + 3]) for y in range(y0, y1) for x in range(x0, x1))

# The rival's quad stands in this box of the frame (its body differs from the road).
body = brightness(near_rows, 450, 270, 540, 350) / brightness(away_rows, 450, 270, 540, 350)
if 0.8 < body < 1.25:
    sys.exit(f"FAIL: the rival's quad is not where the test put it (body ratio {body:.2f})")
# The band of road at and just behind its wheels, on the side away from the sun.
shade = brightness(near_rows, 430, 370, 520, 378) / brightness(away_rows, 430, 370, 520, 378)
print(f"road under the quad: {shade:.2f} of its brightness with the quad away")
if shade > 0.75:
    sys.exit("FAIL: the road under the rival's quad is lit: its shadow is missing")
PY
