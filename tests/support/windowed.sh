#!/usr/bin/env bash
# Plays one automation script in a real window: an X server of its own (Xvfb) and
# Mesa's software renderer, the way the game runs on a desktop without a GPU. The
# script's checks decide the result; the log must show that the run was windowed on
# X11 with OpenGL. Skips (exit 0) when Xvfb is not installed.
# Usage: windowed.sh path/to/mudline script.mud
set -u

MUDLINE=${1:?usage: windowed.sh path/to/mudline script.mud}
SCRIPT=${2:?usage: windowed.sh path/to/mudline script.mud}
if ! command -v xvfb-run >/dev/null 2>&1; then
    echo "skipped: xvfb-run is not installed (the set-up installs the xvfb package)"
    exit 0
fi
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export HOME="$WORK/home"
export TMPDIR="$WORK/tmp"
unset XDG_DATA_HOME XDG_STATE_HOME XDG_CONFIG_HOME DISPLAY WAYLAND_DISPLAY SDL_VIDEODRIVER
mkdir -p "$HOME" "$TMPDIR"
export LIBGL_ALWAYS_SOFTWARE=1
# With no session bus, SDL's D-Bus client forks to launch one. The sanitized build
# cannot fork safely while a worker (the quads' meshes, the font atlas) holds the
# sanitizer's allocator lock: the child hangs before it can exec. A bus address that
# leads nowhere makes D-Bus give up at once instead.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$WORK/no-session-bus"

xvfb-run -a -s "-screen 0 1280x720x24 -nolisten tcp" \
    "$MUDLINE" --data-dir "$WORK/data" --script "$SCRIPT" >"$WORK/out" 2>"$WORK/err"
status=$?
if [ "$status" -ne 0 ]; then
    echo "FAIL: $(basename "$SCRIPT") in a window under Xvfb: exit status $status"
    sed 's/^/    | /' "$WORK/out" "$WORK/err" | tail -30
    exit 1
fi
window=$(grep -h "Window: " "$WORK/data"/*.log 2>/dev/null | head -1)
case "$window" in
    *"video driver x11"*"OpenGL"*) ;;
    *)
        echo "FAIL: the log does not show an X11 window with OpenGL (found: \"$window\")"
        exit 1
        ;;
esac
echo "passed in a window: ${window#*Window: }"
