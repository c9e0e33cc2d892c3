#!/usr/bin/env bash
# One copy of the game owns a data folder at a time. Copy B races level 1 on folder D
# and then sits on the end board earning coins; while it runs, copy A starts on D to
# buy the second quad. A must refuse at once (status 1, a line naming the folder and
# B's pid) and touch nothing, so the store afterwards holds exactly what B last
# committed and no quad2. Meanwhile a copy on another folder plays as usual; once B
# has gone A runs fine; and a copy killed with SIGKILL leaves the folder usable at once.
# Usage: data_folder_lock.sh path/to/mudline
set -u

MUDLINE=${1:?usage: data_folder_lock.sh path/to/mudline}
. "$(dirname "$0")/../support/sandbox.sh"

D="$WORK/D"
printf '%s\n' "set LevelNumber int 1" "set coins int 900" "load Race" "autopilot on" \
    "wait until scene Ending 200" "wait 3000" >"$WORK/race.mud"
printf '%s\n' "set onlyone int 2" "set coins int 5000" "load Menu" "click OpenGarage" \
    "click NextQuad" "click BuyBtn" "expect saved quad2 1" "expect saved coins 0" >"$WORK/buy.mud"
printf '%s\n' "set coins int 77" "wait 1" "expect saved coins 77" >"$WORK/other.mud"
printf '%s\n' "expect saved quad2 1" "set coins int 1" >"$WORK/after_kill.mud"
printf '%s\n' "wait 80000" >"$WORK/long.mud"

saved() {  # saved DIR KEY: the value in the store on disk, empty when absent
    sqlite3 "$1/progress.db" "SELECT value FROM saved WHERE key = '$2'"
}

# Waits until the copy with pid $1 has saved something into trace $2 (it then holds
# its folder and its store is open). False when it ended first.
wait_for_commit() {
    for _ in $(seq 1 3000); do
        grep -q '^ok ' "$2" 2>/dev/null && return 0
        kill -0 "$1" 2>/dev/null || return 1
        sleep 0.01
    done
    return 1
}

# --- B races on D; A (same folder) and C (another folder) start while it runs.
"$MUDLINE" --headless --data-dir "$D" --script "$WORK/race.mud" \
    --commit-trace "$WORK/b.trace" >"$WORK/b.out" 2>"$WORK/b.err" &
b=$!
wait_for_commit "$b" "$WORK/b.trace" || fail "copy B saved nothing before it ended"
ls -A "$D" | sort >"$WORK/d.before"

"$MUDLINE" --headless --data-dir "$D" --script "$WORK/buy.mud" \
    --commit-trace "$WORK/a.trace" >"$WORK/a.out" 2>"$WORK/a.err"
status=$?
[ "$status" -eq 1 ] || fail "copy A on the folder in use exited with $status (wanted 1)"
grep -qF "mudline: the data folder \"$D\" is in use by another copy of Mudline (pid $b)" \
    "$WORK/a.err" || {
    fail "copy A did not say the folder is in use by pid $b"
    sed 's/^/    | /' "$WORK/a.err" | head -10
}
[ ! -e "$WORK/a.trace" ] || fail "copy A opened its commit trace: it got as far as the store"
grep -q "in use" "$D/mudline.log" && fail "copy A wrote to the log of the folder in use"

"$MUDLINE" --headless --data-dir "$WORK/C" --script "$WORK/other.mud" >"$WORK/c.out" 2>"$WORK/c.err" ||
    fail "copy C on another folder failed while B ran: $(head -3 "$WORK/c.err")"

kill -0 "$b" 2>/dev/null || fail "copy B ended before A and C were done: the test proves nothing"
wait "$b"
status=$?
[ "$status" -eq 0 ] || fail "copy B exited with $status: $(head -3 "$WORK/b.err")"

# The store holds B's last committed coins and nothing of A's purchase.
last_coins=$(awk '/^begin /{n=$2; c=""} $1=="coins"{c=$3} /^ok /{if (c != "") last=c} END{print last}' \
    "$WORK/b.trace")
[ -n "$last_coins" ] || fail "copy B never committed its coins"
[ "$(saved "$D" coins)" = "$last_coins" ] ||
    fail "coins on disk are $(saved "$D" coins), copy B last saved $last_coins"
[ -z "$(saved "$D" quad2)" ] || fail "quad2 is $(saved "$D" quad2) on disk: copy A's purchase landed"
ls "$D" | grep -q damaged && fail "something in D was set aside as damaged: $(ls "$D")"
for f in progress.db mudline.log mudline.lock; do
    grep -qx "$f" "$WORK/d.before" || fail "$f was not in D while B ran: $(cat "$WORK/d.before")"
done

# --- B has gone: A runs as usual on D.
"$MUDLINE" --headless --data-dir "$D" --script "$WORK/buy.mud" >"$WORK/a2.out" 2>"$WORK/a2.err" || {
    fail "copy A after B ended failed"
    sed 's/^/    | /' "$WORK/a2.err" | head -10
}

# --- A copy killed with SIGKILL while it holds D leaves no stale lock behind.
"$MUDLINE" --headless --data-dir "$D" --script "$WORK/long.mud" \
    --commit-trace "$WORK/k.trace" >/dev/null 2>&1 &
k=$!
for _ in $(seq 1 3000); do
    [ "$(cat "$D/mudline.lock" 2>/dev/null)" = "$k" ] && break
    kill -0 "$k" 2>/dev/null || break
    sleep 0.01
done
[ "$(cat "$D/mudline.lock" 2>/dev/null)" = "$k" ] || fail "the lock file does not hold the pid $k"
kill -KILL "$k"
wait "$k" 2>/dev/null
"$MUDLINE" --headless --data-dir "$D" --script "$WORK/after_kill.mud" >"$WORK/k2.out" 2>"$WORK/k2.err" || {
    fail "the first copy after a SIGKILL could not use D"
    sed 's/^/    | /' "$WORK/k2.err" | head -10
}
[ "$(saved "$D" coins)" = 1 ] || fail "the copy after the kill did not save into D"

if [ "$failures" -eq 0 ]; then
    echo "data folder lock: one copy per folder, B's $last_coins coins kept, no stale lock after SIGKILL"
else
    echo "data folder lock: $failures failure(s)"
fi
[ "$failures" -eq 0 ]
