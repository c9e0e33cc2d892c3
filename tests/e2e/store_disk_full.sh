#!/usr/bin/env bash
# Saved progress when the disk fills up, or turns read-only, in the middle of a race.
# The data directory (store and log) sits on a small tmpfs in a private mount
# namespace; the autopilot races level 1 while coins change about once a second.
# Mid-race the tmpfs is filled to the last byte and freed again (and, in a second
# run, remounted read-only and back). The game must finish the race and exit 0 with
# no sanitizer report, log each failed key once ("Could not save ..."), write the
# coins again once there is room, and report as saved (commit trace "ok") only what
# is on disk: every "failed" commit falls inside the window, and the store on disk is
# exactly the trace's "ok" commits applied in order.
# Usage: store_disk_full.sh path/to/mudline
set -u

MUDLINE=$(realpath "${1:?usage: store_disk_full.sh path/to/mudline}")
SELF=$(realpath "$0")

# Everything below runs as root of a private mount namespace, where the tmpfs lives.
if [ -z "${MUD_DISK_NS:-}" ]; then
    if ! unshare -rm true 2>/dev/null; then
        echo "skipped: unshare -rm is refused here"
        exit 0
    fi
    exec unshare -rm env MUD_DISK_NS=1 bash "$SELF" "$MUDLINE"
fi

. "$(dirname "$SELF")/../support/sandbox.sh"
DISK="$WORK/disk"
trap 'umount "$DISK" 2>/dev/null; rm -rf "$WORK"' EXIT
mkdir -p "$DISK"
if ! mount -t tmpfs -o size=8m tmpfs "$DISK" 2>"$WORK/mount.err"; then
    echo "skipped: cannot mount a tmpfs: $(head -1 "$WORK/mount.err")"
    exit 0
fi


cat >"$WORK/race.mud" <<'EOF'
set onlyone int 2
set gameplaystart int 1
set LevelNumber int 1
autopilot on
load Race
wait until active WinTxt true 150
wait 2.5
expect scene Ending
wait 3
EOF

# lines TRACE PATTERN: how many lines of the trace match.
lines() {
    local n
    n=$(grep -c -- "$2" "$1" 2>/dev/null)
    echo "${n:-0}"
}
size() { stat -c %s "$1" 2>/dev/null || echo 0; }

# wait_for COUNT TRACE PATTERN PID: until the trace has COUNT matching lines or the
# game is gone (then returns 1).
wait_for() {
    while [ "$(lines "$2" "$3")" -lt "$1" ]; do
        kill -0 "$4" 2>/dev/null || return 1
        sleep 0.01
    done
}

# The trace replayed: the state its "ok" commits leave, one "key<TAB>value" a line.
replay() {
    awk -F'\t' '
        /^begin / { n = 0; delete block; next }
        /^ok /    { for (k in block) state[k] = block[k]; next }
        /^failed / { next }
        NF == 3   { block[$1] = $3 }
        END       { for (k in state) print k "\t" state[k] }' "$1" | sort
}

on_disk() {
    python3 - "$1" <<'EOF' | sort
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
for key, value in db.execute("SELECT key, value FROM saved"):
    print("%s\t%s" % (key, ("%.17g" % value) if isinstance(value, float) else value))
EOF
}

# play NAME BREAK MEND: races with the data dir on the tmpfs; once the race has
# written coins a few times BREAK runs, and MEND once three commits have failed.
play() {
    local name=$1 break_cmd=$2 mend_cmd=$3
    local data="$DISK/$name" trace="$WORK/$name.trace" err="$WORK/$name.err"
    "$MUDLINE" --headless --data-dir "$data" --script "$WORK/race.mud" \
        --commit-trace "$trace" >"$WORK/$name.out" 2>"$err" &
    local pid=$!
    local broke_at=-1 mended_at=-1 why=""
    if wait_for 8 "$trace" $'^coins\t' "$pid"; then
        broke_at=$(size "$trace")
        if ! why=$(eval "$break_cmd" 2>&1); then
            broke_at=-1
        elif wait_for 3 "$trace" '^failed ' "$pid"; then
            # The first failed commits may hold only another key (a checkpoint's first
            # split, say, retried every frame); the coins change about once a second
            # and join them: mend only once they have failed too.
            wait_for 1 "$err" 'Could not save coins ' "$pid" || :
        fi
        if [ "$broke_at" -ge 0 ]; then
            eval "$mend_cmd"
            mended_at=$(size "$trace")
        fi
    fi
    wait "$pid"
    local rc=$?
    [ "$rc" = 0 ] || fail "$name: exit status $rc"
    if grep -qE "Sanitizer|runtime error:" "$err"; then
        fail "$name: sanitizer report"
        grep -E -A5 "Sanitizer|runtime error:" "$err" | head -20 | sed 's/^/    | /'
    fi
    if [ "$broke_at" -lt 0 ]; then
        if [ -n "$why" ]; then
            echo "skipped: $name: $(echo "$why" | head -1)"
        else
            fail "$name: the race never got going (see $err)"
        fi
        return 0
    fi

    # The failed commits, where they sit in the trace, and the one line per key.
    local failed
    failed=$(lines "$trace" '^failed ')
    [ "$failed" -gt 0 ] || fail "$name: no commit failed while the disk was $name"
    awk -v from="$broke_at" -v to="$mended_at" '
        { offset += length($0) + 1 }
        /^failed / && (offset <= from || offset > to) { print "outside " $0 }' "$trace" \
        >"$WORK/$name.outside"
    [ -s "$WORK/$name.outside" ] &&
        fail "$name: commits failed outside the window: $(head -3 "$WORK/$name.outside" | tr '\n' ' ')"
    local logged
    logged=$(grep -c "Could not save coins " "$err")
    [ "$logged" = 1 ] || fail "$name: \"Could not save coins\" logged $logged times, expected once"
    local dup
    dup=$(sed -n 's/.*Could not save \([^ ]*\) to .*/\1/p' "$err" | sort | uniq -d)
    [ -z "$dup" ] || fail "$name: logged more than once: $dup"
    # Retried: a commit after the window saved coins again.
    tail -c +"$((mended_at + 1))" "$trace" | awk '/^begin /{b=""} /^coins\t/{b=1} /^ok /&&b{f=1} END{exit !f}' ||
        fail "$name: coins never saved again after the window"

    # What the trace calls saved is exactly what is on disk; the coins are the last.
    replay "$trace" >"$WORK/$name.saved"
    on_disk "$data/progress.db" >"$WORK/$name.disk"
    if ! diff "$WORK/$name.saved" "$WORK/$name.disk" >"$WORK/$name.diff"; then
        fail "$name: the store on disk is not what the trace reported saved"
        sed 's/^/    | /' "$WORK/$name.diff" | head -10
    fi
    local last
    last=$(grep $'^coins\t' "$trace" | tail -1 | cut -f3)
    grep -qx "coins	$last" "$WORK/$name.disk" || fail "$name: coins on disk are not the last value $last"
    echo "$name: $failed commits failed in the window, $(lines "$trace" '^ok ') saved, coins $last on disk"
}

# Full: fill every free byte, then free it.
play full \
    "dd if=/dev/zero of='$DISK/filler' bs=64k 2>/dev/null; [ \"\$(df --output=avail '$DISK' | tail -1)\" -eq 0 ]" \
    "rm -f '$DISK/filler'"

# Read-only: remount the tmpfs read-only, then read-write.
play read-only "mount -o remount,ro '$DISK'" "mount -o remount,rw '$DISK'"

if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "the store kept to what it reported through a full and a read-only disk"
