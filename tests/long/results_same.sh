#!/usr/bin/env bash
# Records what the headless races of levels 1..8 (or the levels asked for) come to,
# or checks that a build
# still comes to exactly the same: the demo race's account (standings, checkpoint
# times, results board) and dumps of the whole scene on autopilot (every object's
# state and the HUD's texts at 10 s and 30 s of racing and on the end board), compared
# byte for byte; only the scenes' load times in the dumped log, which are wall clock,
# are left out.
# Usage: results_same.sh [--levels FIRST-LAST] record path/to/mudline DIR
#        results_same.sh [--levels FIRST-LAST] check  path/to/mudline DIR
#        (DIR from an earlier record of the same levels; the default is 1-8, and
#        --levels 1-50 takes every level of the game)
# Exit status: 0 the same (or recorded), 1 something differs, 2 bad usage.
set -u
FIRST=1 LAST=8
if [[ "${1:-}" == --levels ]]; then
    if [[ "${2:-}" =~ ^([0-9]+)-([0-9]+)$ ]]; then
        FIRST=$((10#${BASH_REMATCH[1]})) LAST=$((10#${BASH_REMATCH[2]}))
    else
        FIRST=0
    fi
    shift 2 2>/dev/null || shift $#
fi
MODE=${1:-} MUDLINE=${2:-} DIR=${3:-}
if [[ -z "$MODE" || -z "$MUDLINE" || -z "$DIR" || ! -x "$MUDLINE" ]] ||
    [[ "$MODE" != record && "$MODE" != check ]] || ((FIRST < 1 || LAST < FIRST)); then
    sed -n '/^# Usage:/,/^# Exit/p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
fi
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export HOME="$WORK/home"
unset XDG_DATA_HOME XDG_STATE_HOME DISPLAY WAYLAND_DISPLAY SDL_VIDEODRIVER
mkdir -p "$HOME"
out="$WORK/now"
mkdir -p "$out"

for ((n = FIRST; n <= LAST; n++)); do
    "$MUDLINE" --headless --level "$n" --data-dir "$WORK/demo$n" >"$out/demo$n.txt" 2>/dev/null
    echo "exit $?" >>"$out/demo$n.txt"
    printf 'wait 10\ndump %s\nwait 20\ndump %s\nwait until scene Ending 400\ndump %s\nquit\n' \
        "$out/race$n-10s.json" "$out/race$n-30s.json" "$out/race$n-end.json" >"$WORK/race$n.mud"
    "$MUDLINE" --headless --level "$n" --autopilot --data-dir "$WORK/script$n" \
        --script "$WORK/race$n.mud" >/dev/null 2>&1
    echo "exit $?" >"$out/script$n.rc"
    sed -i -E 's/(loaded in )[0-9.]+ ms/\1- ms/' "$out"/race"$n"-*.json
done

if [[ "$MODE" == record ]]; then
    rm -rf "$DIR"
    mkdir -p "$DIR"
    cp "$out"/* "$DIR"/
    echo "recorded $(ls "$DIR" | wc -l) files in $DIR"
    exit 0
fi
if diff -r "$DIR" "$out" >"$WORK/diff.txt"; then
    echo "same: levels $FIRST..$LAST, $(ls "$out" | wc -l) files"
    exit 0
fi
echo "DIFFERENT:"
head -40 "$WORK/diff.txt"
exit 1
