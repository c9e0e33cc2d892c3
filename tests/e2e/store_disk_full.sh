#!/usr/bin/env bash
# Saved progress when the disk fills up, or turns read-only, in the middle of a race.
# The autopilot races level 1 while coins change about once a second, with the data
# directory (store and log) on a disk of its own in a private mount namespace.
# - Full: a small tmpfs, filled to the last byte mid-race and freed again. The game
#   writes its log's room ahead, so its commits overwrite that room and succeed on the
#   full disk. A second run starts on a disk with no space left for the room: its log
#   grows with each commit, and they fail until the disk is freed.
# - Read-only: an ext4 image on a loop device (needs root), mounted with
#   errors=remount-ro; mid-race ext4 is told of an error and turns the disk read-only,
#   as the kernel does to a failing disk, and it stays so to the end of the run.
# The game must finish the race and exit 0 with no sanitizer report, log each failed
# key once ("Could not save ..."), and report as saved (commit trace "ok") only what
# is on disk: every "failed" commit falls inside the window, and the store on disk is
# exactly the trace's "ok" commits applied in order. After the full disk the coins are
# written again once there is room; after the read-only one the next start opens the
# store as it is (nothing moved aside) with the last coins saved.
# Usage: store_disk_full.sh path/to/mudline
set -u

MUDLINE=$(realpath "${1:?usage: store_disk_full.sh path/to/mudline}")
SELF=$(realpath "$0")

# Everything below runs in a private mount namespace: as the real root when this is
# root (a loop device can be mounted there), else as root of a user namespace.
if [ -z "${MUD_DISK_NS:-}" ]; then
    if [ "$(id -u)" = 0 ] && unshare -m true 2>/dev/null; then
        exec unshare -m env MUD_DISK_NS=root bash "$SELF" "$MUDLINE"
    fi
    if ! unshare -rm true 2>/dev/null; then
        echo "skipped: unshare -rm is refused here"
        exit 0
    fi
    exec unshare -rm env MUD_DISK_NS=user bash "$SELF" "$MUDLINE"
fi

. "$(dirname "$SELF")/../support/sandbox.sh"
DISK="$WORK/disk"
RODISK="$WORK/rodisk"
trap 'umount "$DISK" "$RODISK" 2>/dev/null; rm -rf "$WORK"' EXIT
mkdir -p "$DISK" "$RODISK"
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
# With "landed", the first "failed" commit counts as saved too: a commit whose write
# reached the disk just before it broke may be there, whole, though it was reported
# failed (the game still holds those values and writes them again).
replay() {
    awk -F'\t' -v landed="${2:-}" '
        /^begin / { n = 0; delete block; next }
        /^ok /    { for (k in block) state[k] = block[k]; next }
        /^failed / { if (landed && !seen) for (k in block) state[k] = block[k]; seen = 1; next }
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

# play NAME DISK BREAK MEND [AFTER]: races with the data dir on DISK; once the race
# has written coins a few times BREAK runs, and MEND once three commits have failed.
# An empty MEND leaves the disk broken to the end of the run; AFTER runs once the game
# has exited, before the store on disk is read. BREAK sees the game's pid as $pid.
# With ROOM set, no commit may fail (the log's room holds them): MEND then runs once
# the game has exited.
play() {
    local name=$1 disk=$2 break_cmd=$3 mend_cmd=$4 after_cmd=${5:-} room=${ROOM:-}
    local data="$disk/$name" trace="$WORK/$name.trace" err="$WORK/$name.err"
    "$MUDLINE" --headless --data-dir "$data" --script "$WORK/race.mud" \
        --commit-trace "$trace" >"$WORK/$name.out" 2>"$err" &
    local pid=$!
    local broke_at=-1 mended_at=-1 why=""
    if wait_for 8 "$trace" $'^coins\t' "$pid"; then
        broke_at=$(size "$trace")
        if ! why=$(eval "$break_cmd" 2>&1); then
            broke_at=-1
        elif [ -n "$room" ]; then
            wait_for 1000000 "$trace" '^failed ' "$pid" || :
        elif wait_for 3 "$trace" '^failed ' "$pid"; then
            # The first failed commits may hold only another key (a checkpoint's first
            # split, say, retried every frame); the coins change about once a second
            # and join them: mend only once they have failed too.
            wait_for 1 "$err" 'Could not save coins ' "$pid" || :
        fi
        if [ "$broke_at" -ge 0 ] && [ -n "$mend_cmd" ]; then
            eval "$mend_cmd"
            mended_at=$(size "$trace")
        fi
    fi
    wait "$pid"
    local rc=$?
    [ -z "$mend_cmd" ] && mended_at=$(size "$trace")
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
    if [ -n "$room" ]; then
        [ "$failed" = 0 ] || fail "$name: $failed commits failed though the log had room"
        [ "$(tail -c +"$((broke_at + 1))" "$trace" | grep -c '^ok ')" -gt 0 ] ||
            fail "$name: nothing was saved while the disk was full"
    elif [ "$failed" = 0 ]; then
        fail "$name: no commit failed while the disk was $name"
    fi
    awk -v from="$broke_at" -v to="$mended_at" '
        { offset += length($0) + 1 }
        /^failed / && (offset <= from || offset > to) { print "outside " $0 }' "$trace" \
        >"$WORK/$name.outside"
    [ -s "$WORK/$name.outside" ] &&
        fail "$name: commits failed outside the window: $(head -3 "$WORK/$name.outside" | tr '\n' ' ')"
    local logged
    logged=$(grep -c "Could not save coins " "$err")
    [ -n "$room" ] || [ "$logged" = 1 ] ||
        fail "$name: \"Could not save coins\" logged $logged times, expected once"
    local dup
    dup=$(sed -n 's/.*Could not save \([^ ]*\) to .*/\1/p' "$err" | sort | uniq -d)
    [ -z "$dup" ] || fail "$name: logged more than once: $dup"
    # Retried: a commit after the window saved coins again.
    if [ -n "$mend_cmd" ] && [ -z "$room" ]; then
        tail -c +"$((mended_at + 1))" "$trace" | awk '/^begin /{b=""} /^coins\t/{b=1} /^ok /&&b{f=1} END{exit !f}' ||
            fail "$name: coins never saved again after the window"
    fi
    [ -n "$after_cmd" ] && eval "$after_cmd"

    # What the trace calls saved is exactly what is on disk; the coins are the last
    # saved (after a mended disk, the last written).
    local landed=""
    replay "$trace" >"$WORK/$name.saved"
    on_disk "$data/progress.db" >"$WORK/$name.disk"
    if ! cmp -s "$WORK/$name.saved" "$WORK/$name.disk"; then
        replay "$trace" landed >"$WORK/$name.landed"
        if cmp -s "$WORK/$name.landed" "$WORK/$name.disk"; then
            cp "$WORK/$name.landed" "$WORK/$name.saved"
            landed=" (the first failed one landed too)"
        fi
    fi
    if ! diff "$WORK/$name.saved" "$WORK/$name.disk" >"$WORK/$name.diff"; then
        fail "$name: the store on disk is not what the trace reported saved"
        sed 's/^/    | /' "$WORK/$name.diff" | head -10
    fi
    local last
    if [ -n "$mend_cmd" ]; then
        last=$(grep $'^coins\t' "$trace" | tail -1 | cut -f3)
    else
        last=$(sed -n 's/^coins\t//p' "$WORK/$name.saved")
    fi
    grep -qx "coins	$last" "$WORK/$name.disk" || fail "$name: coins on disk are not the last value $last"
    echo "$name: $failed commits failed in the window, $(lines "$trace" '^ok ') saved$landed, coins $last on disk"
    LAST_COINS=$last
}

# Full: fill every free byte, then free it.
fill="dd if=/dev/zero of='$DISK/filler' bs=64k 2>/dev/null; [ \"\$(df --output=avail '$DISK' | tail -1)\" -eq 0 ]"
ROOM=1 play full "$DISK" "$fill" "rm -f '$DISK/filler'"
# Full, on a disk that had no space for the log's room: 512 KiB free at the start (less than the room).
dd if=/dev/zero of="$DISK/reserve" bs=1k count=$(($(df --output=avail -k "$DISK" | tail -1) - 512)) 2>/dev/null
play full-no-room "$DISK" "$fill" "rm -f '$DISK/filler' '$DISK/reserve'"

# Read-only: the kernel turns a disk read-only when its file system meets an error,
# whatever is open on it, and only unmounting brings it back. A disk that cannot be
# made here is skipped with the reason.
tried="a full"
if [ "$MUD_DISK_NS" != root ]; then
    echo "skipped: read-only: needs root for an ext4 image on a loop device"
elif ! { truncate -s 32M "$WORK/ro.img" && mkfs.ext4 -q -F "$WORK/ro.img" &&
         mount -o loop,errors=remount-ro "$WORK/ro.img" "$RODISK"; } >"$WORK/ro.err" 2>&1; then
    echo "skipped: read-only: cannot mount an ext4 image: $(head -1 "$WORK/ro.err")"
else
    dev=$(basename "$(findmnt -n -o SOURCE "$RODISK")")
    if [ ! -w "/sys/fs/ext4/$dev/trigger_fs_error" ]; then
        umount "$RODISK"
        echo "skipped: read-only: this kernel has no /sys/fs/ext4/$dev/trigger_fs_error"
    else
        # The game is stopped (never inside a system call) while the disk turns: when
        # the turn meets a sync in flight, the kernel can report success for a write it
        # then loses, which no program can see.
        turn_read_only() {
            kill -STOP "$pid" &&
                until [ "$(cut -d' ' -f3 "/proc/$pid/stat")" = T ]; do sleep 0.001; done
            echo 'read-only test' >"/sys/fs/ext4/$dev/trigger_fs_error"
            kill -CONT "$pid"
        }
        # After the run: unmount, let e2fsck replay what the journal kept, mount again.
        mend_image() {
            umount "$RODISK"
            e2fsck -fy "$WORK/ro.img" >"$WORK/fsck.log" 2>&1
            [ $? -le 1 ] || fail "read-only: e2fsck could not mend the image"
            mount -o loop "$WORK/ro.img" "$RODISK"
        }
        LAST_COINS=
        tried="a full and a read-only"
        play read-only "$RODISK" turn_read_only "" mend_image
        # The next start opens the store as it is, with the last coins saved.
        if [ -n "$LAST_COINS" ]; then
            printf 'expect saved coins %s\n' "$LAST_COINS" >"$WORK/again.mud"
            "$MUDLINE" --headless --data-dir "$RODISK/read-only" --script "$WORK/again.mud" \
                >"$WORK/again.out" 2>&1 || fail "read-only: the next start failed: $(tail -3 "$WORK/again.out")"
            ls "$RODISK/read-only" | grep -q damaged &&
                fail "read-only: the next start moved the store aside"
        fi
        umount "$RODISK"
    fi
fi

if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "the store kept to what it reported through $tried disk"
