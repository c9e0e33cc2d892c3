#!/usr/bin/env bash
# The screenshot set: the windowed game on SDL's offscreen driver plays scripted races
# (tests/e2e/screens/*.mud) and saves what a player sees at the moments that matter:
# the start counter, the race under way with its HUD, a nitro boost, the night level,
# the outcome text and the end scene's board, then the other worlds (world.mud: the
# Modern circuit backward, the Modern streets at dusk under the night sky, the Green
# circuit backward). With MUD_SCREENS_ALL=1 it also plays the tour (tour.mud): every
# environment, sky, direction and garage quad on the grid and in the race, for eyes
# (checked only for being real frames with the HUD). Each picture is checked
# by tests/support/png_check.py (a real frame, not blank or flat, and the HUD's
# colours where they are certain); the runs' logs must hold no GL error line (debug
# builds check GL after every frame) and their --frame-stats files must be whole.
#
# Pictures go to $MUD_SCREENS_DIR when it is set (kept, to look at), else to a
# throwaway directory. Skips (exit 0) when the machine cannot make a GL 3.3 context.
# Usage: screens.sh path/to/mudline
set -u

MUDLINE=${1:?usage: screens.sh path/to/mudline}
MUDLINE=$(cd "$(dirname "$MUDLINE")" && pwd)/$(basename "$MUDLINE")
HERE=$(cd "$(dirname "$0")" && pwd)
CHECK="$HERE/../support/png_check.py"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
OUT=${MUD_SCREENS_DIR:-$WORK/screens}
mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)
export HOME="$WORK/home"
export TMPDIR="$WORK/tmp"
unset XDG_DATA_HOME XDG_STATE_HOME DISPLAY WAYLAND_DISPLAY
export SDL_VIDEODRIVER=offscreen
mkdir -p "$HOME" "$TMPDIR"
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

if ! command -v python3 >/dev/null; then
    echo "FAIL: python3 is needed to look at the screenshots"
    exit 1
fi
python3 "$CHECK" --self-test || fail "the PNG checker does not read PNGs right"

# play NAME: plays screens/NAME.mud in an offscreen window from the picture folder,
# with a fresh data directory; its status goes to $WORK/NAME.status.
play() {
    local name=$1
    (cd "$OUT" && "$MUDLINE" --data-dir "$WORK/data-$name" --frame-stats "$WORK/$name.frames" \
        --script "$HERE/screens/$name.mud" >"$WORK/$name.out" 2>"$WORK/$name.err")
    echo $? >"$WORK/$name.status"
}

runs="race night world"
shots="counter race nitro night outcome ending modern_backward modern_dusk green_backward"
tour="tour_modern_grid tour_modern_race tour_dusk_grid tour_dusk_race tour_night_grid
      tour_green_grid tour_green_race tour_green_dusk_grid tour_green_dusk_race
      tour_green_dusk_forward"
if [ "${MUD_SCREENS_ALL:-0}" = 1 ]; then
    runs="$runs tour"
fi
# A kept folder may hold last run's pictures: they must not pass for this run's.
for name in $shots $tour; do rm -f "$OUT/$name.png"; done
# One after the other: two software renderers at once slow each other down to a
# few frames a second, and the scripts' waits are in real time.
for name in $runs; do
    play "$name"
done

nogl=0
for name in $runs; do
    status=$(cat "$WORK/$name.status")
    # Status 3 is "no OpenGL 3.3 window"; a missing UI font also ends that way and
    # is a fault of the install, not of the machine.
    if [ "$status" -eq 3 ] && ! grep -qF "cannot draw the UI" "$WORK/$name.err"; then
        nogl=$((nogl + 1))
    elif [ "$status" -ne 0 ]; then
        fail "$name.mud: exit status $status"
        grep -v '^ALSA lib' "$WORK/$name.err" | sed 's/^/    | /' | head -20
    fi
done
if [ "$nogl" -eq "$(echo $runs | wc -w)" ]; then
    echo "skipped: no OpenGL 3.3 context on SDL's offscreen driver here"
    grep -v '^ALSA lib' "$WORK/race.err" | sed 's/^/    | /' | head -5
    exit 0
fi

# No GL error in either race (the debug build logs each code once).
for name in $runs; do
    if grep -hF "GL error" "$WORK/$name.err" "$WORK/data-$name/mudline.log" 2>/dev/null |
        sort -u | sed 's/^/    | /' | grep .; then
        fail "$name.mud: GL reported errors while drawing"
    fi
done

# The frame statistics: the first-frame line, then one line per presented frame
# with consecutive indices and six fields.
for name in $runs; do
    python3 - "$WORK/$name.frames" "$name" <<'PY' || fail "$name.mud: the --frame-stats file is not as it should be"
import statistics, sys
path, name = sys.argv[1], sys.argv[2]
try:
    lines = open(path).read().splitlines()
except OSError as e:
    sys.exit(f"{path}: {e.strerror}")
head = lines[0].split() if lines else []
if len(head) != 2 or head[0] != "first_frame_ms" or float(head[1]) <= 0:
    sys.exit(f"{path}: the first line is {lines[:1]}, expected first_frame_ms MS")
rows = [l.split() for l in lines[1:]]
if len(rows) < 50:
    sys.exit(f"{path}: only {len(rows)} frames")
for i, r in enumerate(rows):
    if len(r) != 6 or int(r[0]) != i or min(float(v) for v in r[1:]) < 0:
        sys.exit(f"{path}: frame line {i + 2} is {' '.join(r)!r}")
times = [float(r[2]) for r in rows]
print(f"{name}: {len(rows)} frames, first after {float(head[1]):.0f} ms, "
      f"median {statistics.median(times):.1f} ms a frame")
PY
done

# shot NAME CHECKS...: the picture exists and passes png_check.py (run in the
# background; results gathered below).
pids=""
shot() {
    local name=$1
    shift
    if [ ! -f "$OUT/$name.png" ]; then
        fail "no screenshot $name.png"
        return
    fi
    python3 "$CHECK" "$OUT/$name.png" size=1280x720 "$@" >"$WORK/$name.check" 2>&1 &
    pids="$pids $!:$name"
}

sky=0.25,0.12,0.75,0.3  # above the horizon, under the HUD row
meter=0.63,0.885,0.83,0.92
# The start counter 2.5 s in: "GET READY" in the accent yellow over the lights,
# three of them lit red and none green yet, the HUD's captions, the nitro button and
# meter, the sky.
lights=0.3,0.29,0.7,0.38
shot counter "sky@$sky" "red>=6000@$lights" "green<=50@$lights" "accent>=800" "white>=500" \
    "nitro>=8000"
# Twenty seconds in: the world by day under the HUD.
shot race "sky@$sky" "mean>=120@$sky" "accent>=60" "white>=500" "nitro>=8000" \
    "nitro>=2000@$meter"
# Boosting with the F key: the HUD still there, the on-screen controls and the nitro
# button given way to the keyboard; the meter is compared with the race's below.
shot nitro "sky@$sky" "accent>=60" "white>=500" "nitro>=2000@$meter" "nitro<=4000"
# Night: a dark sky over the lit HUD.
shot night "mean<=90@$sky" "white>=500" "nitro>=8000"
# Over the line first: the big green "Level Completed / You Win".
shot outcome "green>=4000@0.2,0.25,0.8,0.55" "white>=500"
# The end scene's board: the orange LEVELS button, yellow figures, white names, the
# blue double-coins button.
shot ending "orange>=5000" "accent>=600" "white>=2000" "nitro>=5000"
# The other worlds, six seconds into each race: a day sky over the Modern circuit run
# backward and over the Green one. At dusk a dark sky, yet the road ahead lit enough
# to drive (lamps and headlight) and lit windows in the skyline: the warm glow the
# day's glass never has.
road=0.25,0.5,0.7,0.75
shot modern_backward "sky@$sky" "mean>=90@$sky" "white>=500" "nitro>=8000"
shot modern_dusk "mean<=90@$sky" "mean>=30@$road" "255,214,140>=150@0,0.1,1,0.45" \
    "white>=500" "nitro>=8000"
shot green_backward "sky@$sky" "mean>=90@$sky" "white>=500" "nitro>=8000"
if [ "${MUD_SCREENS_ALL:-0}" = 1 ]; then
    for name in $tour; do shot "$name" "white>=500"; done
fi
for entry in $pids; do
    pid=${entry%%:*}
    name=${entry#*:}
    wait "$pid" || fail "$name.png does not show what it should"
    sed 's/^/    /' "$WORK/$name.check"
done

# Thirty frames of nitro drain 7.5 of the reserve's 100: the meter's fill is shorter
# than twenty seconds into the race (where nothing had been used).
if [ -f "$OUT/race.png" ] && [ -f "$OUT/nitro.png" ]; then
    python3 - "$CHECK" "$OUT/race.png" "$OUT/nitro.png" "$meter" <<'PY' || fail "the nitro meter did not go down while boosting"
import os, sys
sys.dont_write_bytecode = True  # nothing left in the source tree
sys.path.insert(0, os.path.dirname(sys.argv[1]))
import png_check as pc
region = pc.parse_region(sys.argv[4])
before, after = (pc.near_count(pc.Picture(*pc.read_png(p)).histogram(region), pc.PALETTE["nitro"])
                 for p in sys.argv[2:4])
print(f"    nitro meter: {before} blue pixels before the boost, {after} after 30 frames of it")
if before - after < 300:
    sys.exit(1)
PY
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed; pictures in $OUT"
    exit 1
fi
echo "all screenshot checks passed${MUD_SCREENS_DIR:+; pictures in $OUT}"
