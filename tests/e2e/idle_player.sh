#!/usr/bin/env bash
# A player who never touches the controls (no input, no autopilot) for 95 s on the
# levels where that used to go wrong: the rivals leave the grid round the standing
# quad without hitting it, the quad is never put back on the track as "stuck" (it is
# not trying to drive), and no quad falls out of the world. The levels run side by
# side, each its own game on its own store.
# Usage: idle_player.sh path/to/mudline
set -u

MUDLINE=${1:?usage: idle_player.sh path/to/mudline}
. "$(dirname "$0")/../support/sandbox.sh"
LEVELS="1 7 9 38 46"

for n in $LEVELS; do
    cat >"$WORK/idle$n.mud" <<EOF
set gameplaystart int 1
set LevelNumber int $n
load Race
expect scene Race
# Past the release at 4 s: the rivals have gone by the standing quad.
wait 12
expect text Healthtxt "100"
expect scene Race
wait 83
EOF
    (
        "$MUDLINE" --headless --frame-dt 0.05 --verbose --data-dir "$WORK/data$n" \
            --script "$WORK/idle$n.mud" >"$WORK/$n.out" 2>"$WORK/$n.err"
        echo $? >"$WORK/$n.rc"
    ) &
done
wait

for n in $LEVELS; do
    err="$WORK/$n.err"
    rc=$(cat "$WORK/$n.rc" 2>/dev/null || echo missing)
    if [ "$rc" != 0 ]; then
        fail "level $n: exit status $rc (a check of the script failed, or the game did)"
        grep -v "^mudline: [A-Z]" "$err" | tail -5 | sed 's/^/    | /'
    fi
    if grep -q "PlayerQuad[0-9]* put back on the track (stuck)" "$err"; then
        fail "level $n: the idle player's quad was put back as stuck:"
        grep "PlayerQuad[0-9]* put back on the track (stuck)" "$err" | head -3 | sed 's/^/    | /'
    fi
    if grep -q "put back on the track (fell off the world)" "$err"; then
        fail "level $n: a quad fell off the world:"
        grep "fell off the world" "$err" | head -3 | sed 's/^/    | /'
    fi
    if grep -q "mudline: error:" "$err"; then
        fail "level $n: error lines in the log:"
        grep "mudline: error:" "$err" | sort | uniq -c | head -5 | sed 's/^/    | /'
    fi
done

if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "idle player: levels $LEVELS raced 95 s without a stuck reset or a fall"
