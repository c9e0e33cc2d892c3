#!/usr/bin/env bash
# The game's command line end to end: exit statuses, messages, the data directory
# rules, the headless demo and a windowed frame on SDL's offscreen driver.
# Usage: cli.sh path/to/mudline
set -u

MUDLINE=${1:?usage: cli.sh path/to/mudline}
# Every run gets a fresh home and temp dir, and no display unless a case asks.
. "$(dirname "$0")/../support/sandbox.sh"

# run NAME EXPECTED_STATUS ARGS...: runs the game, keeps its output in $WORK/NAME.out/.err.
run() {
    local name=$1 want=$2
    shift 2
    "$MUDLINE" "$@" >"$WORK/$name.out" 2>"$WORK/$name.err"
    local got=$?
    if [ "$got" -ne "$want" ]; then
        fail "$name: exit status $got, expected $want"
        sed 's/^/    | /' "$WORK/$name.err" | head -20
    fi
    return 0
}

# says NAME out|err TEXT: the run's stdout or stderr holds TEXT.
says() {
    if ! grep -qF -- "$3" "$WORK/$1.$2"; then
        fail "$1: std$2 does not contain: $3"
        sed 's/^/    | /' "$WORK/$1.$2" | head -20
    fi
}

script() {  # script NAME LINES...: writes $WORK/NAME.mud
    local name=$1
    shift
    printf '%s\n' "$@" >"$WORK/$name.mud"
}

# --- options ---------------------------------------------------------------

run help 0 --help
says help out "Usage: mudline"
says help out "--script FILE"

# The version declared in CMakeLists.txt, and nothing else on stdout.
run version 0 --version
want=$(sed -nE 's/^project\(Mudline VERSION ([0-9.]+).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")
[ "$(cat "$WORK/version.out")" = "mudline $want" ] ||
    fail "version: printed \"$(cat "$WORK/version.out")\", expected \"mudline $want\""
says help out "--version"
run version-value 2 --version=1
says version-value err "--version takes no value"

run unknown-option 2 --bogus
says unknown-option err 'unknown option "--bogus"'

run bad-level 2 --headless --level 51
says bad-level err "--level takes a level number from 1 to 50"

run bad-size 2 --size 1280by720
says bad-size err "--size takes WIDTHxHEIGHT"

run bad-frame-dt 2 --headless --frame-dt 0
says bad-frame-dt err "--frame-dt"

run missing-value 2 --data-dir
says missing-value err "--data-dir needs a value"

# --- scripts ---------------------------------------------------------------

script menu "# the game opens on the menu" "expect scene Menu"
run script-ok 0 --headless --script "$WORK/menu.mud"

script nope "frames 1" "expect scene Nope"
run script-check-fails 1 --headless --script "$WORK/nope.mud"
says script-check-fails err "nope.mud:2: expected scene Nope, found Menu"

script bad "frames 1" "" "jump 3" "expect scene Menu"
run script-unknown-command 2 --headless --script "$WORK/bad.mud"
says script-unknown-command err 'bad.mud:3: error: unknown command "jump"'

script missing-object "click NoSuchButton"
run script-missing-object 2 --headless --script "$WORK/missing-object.mud"
says script-missing-object err 'missing-object.mud:1: error: no object named "NoSuchButton"'

run script-missing-file 2 --headless --script "$WORK/absent.mud"
says script-missing-file err "absent.mud"

run unknown-scene 2 --headless --scene Garage --script "$WORK/menu.mud"
says unknown-scene err 'unknown scene "Garage"'

# Without a display the game says so and runs headless.
run no-display 0 --script "$WORK/menu.mud"
says no-display err "running headless"

# --level stores the level and starts the race.
script level "expect scene Race" "expect saved LevelNumber 7"
run level 0 --headless --level 7 --script "$WORK/level.mud"

# --- data directory --------------------------------------------------------

: >"$WORK/plain-file"
run data-dir-under-file 1 --headless --data-dir "$WORK/plain-file/data" --script "$WORK/menu.mud"
says data-dir-under-file err "$WORK/plain-file/data"

# A given data directory is created and keeps progress from one run to the next.
script save "set coins int 4242"
script load "expect saved coins 4242"
run data-dir-save 0 --headless --data-dir "$WORK/progress/deep" --script "$WORK/save.mud"
run data-dir-load 0 --headless --data-dir "$WORK/progress/deep" --script "$WORK/load.mud"
[ -f "$WORK/progress/deep/progress.db" ] || fail "data-dir: no progress.db in the data directory"

# Headless runs without --data-dir keep nothing: not in the player's data
# directory, not in the temp dir.
run throwaway 0 --headless --script "$WORK/save.mud"
if [ -e "$HOME/.local/share/mudline" ] && [ -n "$(ls -A "$HOME/.local/share/mudline")" ]; then
    fail "throwaway: files left in $HOME/.local/share/mudline"
fi
[ -z "$(ls -A "$TMPDIR")" ] || fail "throwaway: left behind in TMPDIR: $(ls -A "$TMPDIR")"

# --- the demo --------------------------------------------------------------

# A Time Trial is the shortest whole race: 90 s on the clock.
run demo 0 --headless --level 9 --frame-dt 0.05
says demo out "Mudline demo race"
says demo out "Time Trial"
says demo out "Race scene loaded"
says demo out "Ending scene loaded"
says demo out "Final standings"
says demo out "Coins"

run demo-bad-scene 2 --headless --scene Menu
says demo-bad-scene err "use --script"

# --- a windowed frame without an X server ------------------------------------

script shot "frames 2" "screenshot $WORK/shot.png" "expect scene Menu"
SDL_VIDEODRIVER=offscreen "$MUDLINE" --data-dir "$WORK/windowed" --script "$WORK/shot.mud" \
    >"$WORK/windowed.out" 2>"$WORK/windowed.err"
status=$?
if [ "$status" -eq 3 ]; then
    echo "note: no OpenGL 3.3 on the offscreen driver here; windowed case skipped"
    cat "$WORK/windowed.err"
elif [ "$status" -ne 0 ]; then
    fail "windowed: exit status $status"
    sed 's/^/    | /' "$WORK/windowed.err" | head -20
elif [ "$(head -c 8 "$WORK/shot.png" | od -An -tx1 | tr -d ' \n')" != "89504e470d0a1a0a" ]; then
    fail "windowed: $WORK/shot.png is not a PNG"
fi

# --- testing outputs that cannot be written ---------------------------------

# The game plays the script through (its checks hold), then names the file its
# writes failed on, once, and ends with status 1.
script outputs "set coins int 5" "frames 3" "expect saved coins 5"
run trace-full 1 --headless --data-dir "$WORK/trace-full" --script "$WORK/outputs.mud" \
    --commit-trace /dev/full
says trace-full err "mudline: could not write the commit trace /dev/full: No space left on device"
[ "$(grep -c "commit trace" "$WORK/trace-full.err")" = 1 ] || fail "trace-full: did not name the file exactly once"
if [ "$status" -ne 3 ]; then  # the offscreen driver gave a window above
    SDL_VIDEODRIVER=offscreen run stats-full 1 --data-dir "$WORK/stats-full" \
        --script "$WORK/outputs.mud" --frame-stats /dev/full
    says stats-full err "mudline: could not write the frame statistics \"/dev/full\": No space left on device"
    [ "$(grep -c "frame statistics" "$WORK/stats-full.err")" = 1 ] || fail "stats-full: did not name the file exactly once"
fi

SDL_VIDEODRIVER=dummy "$MUDLINE" --data-dir "$WORK/windowed" --script "$WORK/menu.mud" \
    >"$WORK/no-gl.out" 2>"$WORK/no-gl.err"
[ $? -eq 3 ] || fail "no-gl: expected exit status 3 without OpenGL"
grep -qF "OpenGL 3.3" "$WORK/no-gl.err" || fail "no-gl: message does not name OpenGL 3.3"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all command-line checks passed"
