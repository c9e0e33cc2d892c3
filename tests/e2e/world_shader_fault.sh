#!/usr/bin/env bash
# A world shader that does not build: the window's first frames come before the
# world's shaders are built, and the fault must still end the run clearly: the
# compiler's message on stderr and exit status 3, as a window without OpenGL 3.3.
# Mesa's own shader replacement breaks the lit world fragment shader (read back from
# a dump of a good run), so the game itself is not changed for the test.
# Skips (exit 0) without Xvfb or where Mesa does not dump its shaders.
# Usage: world_shader_fault.sh path/to/mudline
set -u

MUDLINE=${1:?usage: world_shader_fault.sh path/to/mudline}
if ! command -v xvfb-run >/dev/null; then
    echo "note: no xvfb-run; skipped"
    exit 0
fi
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export HOME="$WORK/home"
unset XDG_DATA_HOME XDG_STATE_HOME WAYLAND_DISPLAY SDL_VIDEODRIVER
export TMPDIR="$WORK/tmp"
export LIBGL_ALWAYS_SOFTWARE=1 LP_NUM_THREADS=2 MESA_SHADER_CACHE_DIR="$WORK/cache"
# No session bus to launch (see tests/support/windowed.sh: the sanitized build's fork
# for it can hang).
export DBUS_SESSION_BUS_ADDRESS="unix:path=$WORK/no-session-bus"
mkdir -p "$HOME" "$TMPDIR" "$WORK/dump" "$WORK/replace"
printf 'wait 1\nquit\n' >"$WORK/menu.mud"

run() {  # run NAME [ENV=VALUE...]: the windowed menu for a second; status in $status
    local name=$1
    shift
    rm -rf "$WORK/data"
    # The game's own status, written by the shell xvfb-run starts: xvfb-run puts its own
    # (5) in its place when removing its temporary folder fails on a loaded machine.
    rm -f "$WORK/$name.status"
    env "$@" xvfb-run -a -s "-screen 0 1280x720x24" sh -c '"$@"; echo $? >"$0"' \
        "$WORK/$name.status" "$MUDLINE" --data-dir "$WORK/data" \
        --script "$WORK/menu.mud" --frame-stats "$WORK/frames" >"$WORK/$name.out" 2>"$WORK/$name.err"
    status=$?
    [ -s "$WORK/$name.status" ] && status=$(cat "$WORK/$name.status")
}

run good MESA_SHADER_DUMP_PATH="$WORK/dump"
if [ "$status" -eq 3 ]; then
    echo "note: no OpenGL 3.3 window here; skipped"
    exit 0
fi
[ "$status" -eq 0 ] || { echo "FAIL: the menu run exits $status"; cat "$WORK/good.err"; exit 1; }
lit=$(grep -l "define SHADOWS 1" "$WORK"/dump/FS_*.glsl 2>/dev/null | head -1)
if [ -z "$lit" ]; then
    echo "note: Mesa dumped no world shader here; skipped"
    exit 0
fi
{ head -1 "$lit"; echo "this does not compile;"; } >"$WORK/replace/$(basename "$lit")"

run broken MESA_SHADER_READ_PATH="$WORK/replace"
fail=0
[ "$status" -eq 3 ] || { echo "FAIL: a broken world shader exits $status, not 3"; fail=1; }
grep -q "no window with OpenGL 3.3: cannot draw the world: the world fragment shader does not compile: " \
    "$WORK/broken.err" || { echo "FAIL: the fault is not named on stderr"; fail=1; }
# The menu's first frame went out before the world's shaders were built.
grep -q "^first_frame_ms " "$WORK/frames" ||
    { echo "FAIL: no frame was presented before the fault"; fail=1; }
if [ "$fail" -ne 0 ]; then
    sed 's/^/    | /' "$WORK/broken.err" | grep -v ALSA | head -20
    exit 1
fi
echo "a broken world shader ends the run with its message and status 3"
