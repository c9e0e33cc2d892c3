#!/usr/bin/env bash
# The race camera's views end to end: the camera key (C) steps a race's camera from
# the chase view to the near chase, the bumper view and round to the chase again, the
# rig coming nearer the quad at each step; in a window the view chosen is written to
# desktop.conf and the next run's race starts in it, with a data folder of its own (the
# view is a desktop setting, not saved progress). The finish of an autopilot race
# hands the camera to the half turn round the quad while the chase camera is off.
# Usage: camera_views.sh path/to/mudline
set -u

MUDLINE=${1:?usage: camera_views.sh path/to/mudline}
. "$(dirname "$0")/../support/sandbox.sh"

script() {  # script NAME LINES...: writes $WORK/NAME.mud
    local name=$1
    shift
    printf '%s\n' "$@" >"$WORK/$name.mud"
}
press_c=("key down C" "frames 1" "key up C" "frames 2")

# camera FILE: "view following orbiting distance" of the chase camera's rig in a dump.
camera() {
    python3 - "$1" <<'PY'
import json, sys
for o in json.load(open(sys.argv[1]))["objects"]:
    if "camera" in o:
        c = o["camera"]
        print(c["view"], str(c["following"]).lower(), str(c["orbiting"]).lower(),
              "%.2f" % c["distance"])
        break
PY
}

# --- headless: the three views and round again ---------------------------------

script views "set LevelNumber int 1" "set gameplaystart int 1" "set player int 0" "load Race" \
    "wait 1" "dump $WORK/v0.json" \
    "${press_c[@]}" "expect log \"Camera view: near\"" "dump $WORK/v1.json" \
    "${press_c[@]}" "expect log \"Camera view: bumper\"" "dump $WORK/v2.json" \
    "${press_c[@]}" "expect log \"Camera view: chase\"" "wait 1" "dump $WORK/v3.json"
if ! "$MUDLINE" --headless --data-dir "$WORK/headless" --script "$WORK/views.mud" \
    >"$WORK/views.out" 2>"$WORK/views.err"; then
    fail "views: the script failed"
    sed 's/^/    | /' "$WORK/views.err" | tail -20
else
    read -r v0 f0 _ d0 <<<"$(camera "$WORK/v0.json")"
    read -r v1 _ _ d1 <<<"$(camera "$WORK/v1.json")"
    read -r v2 _ _ d2 <<<"$(camera "$WORK/v2.json")"
    read -r v3 _ _ d3 <<<"$(camera "$WORK/v3.json")"
    [ "$v0 $v1 $v2 $v3" = "chase near bumper chase" ] ||
        fail "views: the camera went through \"$v0 $v1 $v2 $v3\""
    [ "$f0" = true ] || fail "views: the chase camera does not follow at the start"
    awk -v a="$d0" -v b="$d1" -v c="$d2" -v d="$d3" \
        'BEGIN { exit !(a > 6 && b < a - 1.5 && c < 2 && d > 6) }' ||
        fail "views: rig distances from the quad $d0, $d1, $d2, $d3 (chase, near, bumper, chase)"
fi

# --- headless: the finish moment -------------------------------------------------

script finish "set LevelNumber int 1" "set gameplaystart int 1" "set player int 0" \
    "autopilot on" "load Race" "wait until active WinTxt true 90" "wait 0.5" \
    "dump $WORK/f0.json" "wait 1" "dump $WORK/f1.json" "expect active WinTxt true" \
    "expect scene Race" "expect log \"Finish camera: a half turn round PlayerQuad1\""
if ! "$MUDLINE" --headless --data-dir "$WORK/finish" --script "$WORK/finish.mud" \
    >"$WORK/finish.out" 2>"$WORK/finish.err"; then
    fail "finish: the script failed"
    sed 's/^/    | /' "$WORK/finish.err" | tail -20
else
    for f in f0 f1; do
        read -r _ following orbiting distance <<<"$(camera "$WORK/$f.json")"
        [ "$following $orbiting" = "false true" ] ||
            fail "finish $f: chase camera following $following, orbiting $orbiting"
        awk -v d="$distance" 'BEGIN { exit !(d > 4 && d < 10) }' ||
            fail "finish $f: the camera is $distance m from the quad"
    done
fi

# --- in a window: the view is kept for the next race ------------------------------

script pick "set LevelNumber int 1" "set gameplaystart int 1" "load Race" "wait 1" \
    "${press_c[@]}" "expect log \"Camera view: near\""
script next "set LevelNumber int 1" "set gameplaystart int 1" "load Race" "wait 2" \
    "dump $WORK/next.json"
SDL_VIDEODRIVER=offscreen "$MUDLINE" --data-dir "$WORK/windowed" --script "$WORK/pick.mud" \
    >"$WORK/pick.out" 2>"$WORK/pick.err"
status=$?
if [ "$status" -eq 3 ]; then
    echo "note: no OpenGL 3.3 on the offscreen driver here; the windowed case is skipped"
elif [ "$status" -ne 0 ]; then
    fail "pick: exit status $status"
    sed 's/^/    | /' "$WORK/pick.err" | tail -20
else
    conf="$HOME/.config/mudline/desktop.conf"
    grep -qx "camera = near" "$conf" 2>/dev/null || fail "pick: $conf does not keep the near view"
    if SDL_VIDEODRIVER=offscreen "$MUDLINE" --data-dir "$WORK/windowed2" --script "$WORK/next.mud" \
        >"$WORK/next.out" 2>"$WORK/next.err"; then
        read -r view _ <<<"$(camera "$WORK/next.json")"
        [ "$view" = near ] || fail "next: the next race starts in the $view view"
    else
        fail "next: the script failed"
        sed 's/^/    | /' "$WORK/next.err" | tail -20
    fi
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all camera view checks passed"
