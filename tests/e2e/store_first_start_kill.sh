#!/usr/bin/env bash
# A first start killed (SIGKILL) the moment its saved progress file appears: the
# next start must find either no store or a whole one, never a half-made file it
# would have to keep aside as damaged. Ten tries on fresh data folders.
# Usage: store_first_start_kill.sh path/to/mudline [TRIES]
set -u

MUDLINE=${1:?usage: store_first_start_kill.sh path/to/mudline [TRIES]}
TRIES=${2:-10}
. "$(dirname "$0")/../support/sandbox.sh"
printf 'wait 1\n' >"$WORK/short.mud"
killed=0

for try in $(seq 1 "$TRIES"); do
    data="$WORK/data-$try"
    "$MUDLINE" --headless --data-dir "$data" --script "$WORK/short.mud" >/dev/null 2>&1 &
    pid=$!
    for _ in $(seq 1 5000); do
        [ -e "$data/progress.db" ] && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.001
    done
    kill -KILL "$pid" 2>/dev/null && killed=$((killed + 1))
    wait "$pid" 2>/dev/null
    if ! "$MUDLINE" --headless --data-dir "$data" --script "$WORK/short.mud" \
        >"$WORK/out" 2>"$WORK/err"; then
        echo "FAIL: try $try: the start after the kill failed"
        sed 's/^/    | /' "$WORK/err" | head -10
        failures=$((failures + 1))
        continue
    fi
    if ls "$data" | grep -q damaged; then
        echo "FAIL: try $try: the store a killed first start left was taken for a damaged one:"
        ls "$data" | sed 's/^/    | /'
        grep -h "could not be read" "$WORK/err" "$data"/*.log 2>/dev/null | head -2 | sed 's/^/    | /'
        failures=$((failures + 1))
    fi
done

echo "first starts killed: $killed / $TRIES; taken for damaged afterwards: $failures"
[ "$failures" -eq 0 ]
