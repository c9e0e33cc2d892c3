#!/usr/bin/env bash
# Every level 1..50 raced headless by the autopilot (the game's demo race), several
# levels at a time: each race reaches the end scene the way its mode says (across
# the finish line, or on time for Elimination, which has no finish), with no error
# line in the log, and no quad put back on the track more than once.
# Usage: all_levels.sh path/to/mudline [FIRST [LAST]]
# MUD_LEVEL_JOBS sets how many races run at once (default: the number of CPUs);
# MUD_LEVEL_FRAME_DT the frame time (default 0.05 s: the physics keeps its own 0.02 s
# step, only the frame callbacks run less often).
set -u

MUDLINE=${1:?usage: all_levels.sh path/to/mudline [FIRST [LAST]]}
FIRST=${2:-1}
LAST=${3:-50}
JOBS=${MUD_LEVEL_JOBS:-$(nproc)}
FRAME_DT=${MUD_LEVEL_FRAME_DT:-0.05}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export HOME="$WORK/home" TMPDIR="$WORK/tmp"
unset XDG_DATA_HOME XDG_STATE_HOME DISPLAY WAYLAND_DISPLAY SDL_VIDEODRIVER
mkdir -p "$HOME" "$TMPDIR"

# race N: plays level N, leaves its output in $WORK/N.out, .err and .rc.
race() {
    "$MUDLINE" --headless --level "$1" --frame-dt "$FRAME_DT" --verbose \
        >"$WORK/$1.out" 2>"$WORK/$1.err"
    echo $? >"$WORK/$1.rc"
}
export -f race
export MUDLINE FRAME_DT WORK
seq "$FIRST" "$LAST" | xargs -P "$JOBS" -I{} bash -c 'race {}'

failures=0
total=0
fail() {
    echo "FAIL: level $1: $2"
    failures=$((failures + 1))
}
for n in $(seq "$FIRST" "$LAST"); do
    out="$WORK/$n.out" err="$WORK/$n.err"
    rc=$(cat "$WORK/$n.rc" 2>/dev/null || echo missing)
    mode=$(sed -n 's/^ *Mode  *//p' "$out" | head -1)
    [ "$rc" = 0 ] || fail "$n" "exit status $rc"
    grep -q "Ending scene loaded" "$out" || fail "$n" "the race never reached the end scene"
    if [ "$mode" = Elimination ]; then
        grep -q "Times Up" "$out" || fail "$n" "an Elimination race that did not end on time"
        ! grep -q "Player finishes" "$out" || fail "$n" "an Elimination race with a finish line"
    else
        grep -q "Player finishes" "$out" || fail "$n" "a $mode race the player did not finish"
        ! grep -q "Times Up" "$out" || fail "$n" "a $mode race that ran out of time"
    fi
    if grep -q "mudline: error:" "$err"; then
        fail "$n" "error lines in the log:"
        grep "mudline: error:" "$err" | sort | uniq -c | head -5 | sed 's/^/    | /'
    fi
    # One reset gets a quad back in the race; a second means it was lost again.
    lost=$(sed -n 's/^mudline: \(.*\) put back on the track.*/\1/p' "$err" | sort | uniq -c |
        awk '$1 > 1 { printf "%s %s times; ", $2, $1 }')
    [ -z "$lost" ] || fail "$n" "quads put back more than once: $lost"
    resets=$(grep -c "put back on the track" "$err")
    total=$((total + resets))
    finish=$(grep -E "Player finishes|Times Up" "$out" | head -1 | sed 's/^ *//')
    printf 'level %2d  %-12s %-45s resets %s\n' "$n" "$mode" "$finish" "$resets"
done

echo "quads put back on the track: $total in all"
if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all levels $FIRST..$LAST raced"
