#!/usr/bin/env bash
# The UI drawn for real: the game runs windowed on SDL's offscreen driver, takes
# screenshots of the race HUD and the menu, and the pictures are checked for the
# game's button orange, the accent yellow and white text, for a 4:3 window's UI
# reaching its edges, and for --size winning over desktop.conf. Skips (exit 0) when the machine cannot make a GL 3.3 context.
# Usage: ui_screenshot.sh path/to/mudline
set -u

MUDLINE=${1:?usage: ui_screenshot.sh path/to/mudline}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export HOME="$WORK/home"
export TMPDIR="$WORK/tmp"
unset XDG_DATA_HOME XDG_STATE_HOME XDG_CONFIG_HOME DISPLAY WAYLAND_DISPLAY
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
# --size wins over a desktop.conf that holds another size, also after a change on the
# settings screen, and the saved size stays as it was.
printf '%s\n' "set onlyone int 2" "load Menu" "wait 0.5" "click OpenSettings" \
    "click OpenDesktopSettings" "click ResetControls" "wait 0.5" \
    "screenshot $WORK/sized.png" >"$WORK/sized.mud"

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
mkdir -p "$HOME/.config/mudline"
printf '%s\n' "fullscreen = no" "window = 1600x900" >"$HOME/.config/mudline/desktop.conf"
shoot sized --size 1280x720

CHECK="$(cd "$(dirname "$0")" && pwd)/../support/png_check.py"
check() {
    [ -f "$1" ] || { fail "no screenshot $1"; return; }
    python3 "$CHECK" "$@" || fail "$(basename "$1") does not show the UI as expected"
}

# A fresh race opens on the instructions: an orange LET'S GO button with white
# text, a yellow title, and the HUD behind them.
check "$WORK/race.png" size=1280x720 "orange>=5000" "white>=300" "accent>=300"
# The menu: yellow title, orange PLAY button, white captions.
check "$WORK/menu.png" size=1280x720 "orange>=5000" "white>=300" "accent>=1000"
# At 4:3 the UI reaches the window's edges: the coin balance's white figure sits in the
# top tenth (a 16:9 band would start 90 px down) beside the world filling the window.
check "$WORK/menu43.png" size=960x720 "orange>=2000" "white>=80" "white>=20@0.7,0,1,0.1"
check "$WORK/sized.png" size=1280x720
grep -qx "window = 1600x900" "$HOME/.config/mudline/desktop.conf" ||
    fail "desktop.conf lost its saved window size: $(grep window "$HOME/.config/mudline/desktop.conf")"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all UI screenshot checks passed"
