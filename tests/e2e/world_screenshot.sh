#!/usr/bin/env bash
# A race frame on SDL's offscreen driver: the windowed game starts a race and saves a
# screenshot, whose top strip (under the HUD row, above the horizon) must be sky, not
# the window's dark clear. Once at the saved quality and once at quality 0, where the
# world is drawn at half size and stretched over a window that is not cleared first.
# Skips (exit 0) when no GL 3.3 context can be made.
# Usage: world_screenshot.sh path/to/mudline
set -u

MUDLINE=${1:?usage: world_screenshot.sh path/to/mudline}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export HOME="$WORK/home"
export TMPDIR="$WORK/tmp"
unset XDG_DATA_HOME XDG_STATE_HOME DISPLAY WAYLAND_DISPLAY
mkdir -p "$HOME" "$TMPDIR"

# Past the first race's card and the start counter, which sit in that strip.
printf '%s\n' "set gameplaystart int 1" "load Race" "wait until active CounterPanel true 2" \
    "wait until active CounterPanel false 8" "frames 2" "screenshot $WORK/race.png" \
    "expect scene Race" >"$WORK/race.mud"
for quality in saved 0; do
    args=()
    [ "$quality" = saved ] || args=(--quality "$quality")
    # Each run from a fresh home and data folder (no shader cache or settings from
    # the run before), so the two runs do not depend on each other.
    rm -rf "$WORK/data" "$WORK/race.png" "$HOME"
    mkdir -p "$HOME"
    SDL_VIDEODRIVER=offscreen "$MUDLINE" --data-dir "$WORK/data" --level 2 "${args[@]}" \
        --script "$WORK/race.mud" >"$WORK/out" 2>"$WORK/err"
    status=$?
    if [ "$status" -eq 3 ]; then
        echo "note: no OpenGL 3.3 on the offscreen driver here; race frame skipped"
        cat "$WORK/err"
        exit 0
    fi
    if [ "$status" -ne 0 ]; then
        echo "FAIL: race frame at quality $quality: exit status $status"
        sed 's/^/    | /' "$WORK/err" | head -20
        exit 1
    fi
    # What the frame shows: the mean colour of a strip across the top (under the HUD
    # row, right of the checkpoint count under the clock, above the horizon) tells the
    # sky from the clear.
    if ! command -v python3 >/dev/null; then
        echo "FAIL: python3 is needed to look at the race frame"
        exit 1
    fi
    if ! python3 "$(cd "$(dirname "$0")" && pwd)/../support/png_check.py" "$WORK/race.png" \
        "sky@0.6,0.15,0.78,0.18"; then
        echo "FAIL: the world is not drawn at quality $quality: the frame is the window's clear under the HUD"
        exit 1
    fi
    echo "the world is drawn at quality $quality: sky above the horizon"
done
