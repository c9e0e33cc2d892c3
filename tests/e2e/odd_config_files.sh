#!/usr/bin/env bash
# The real game started with something odd in place of the player's mudline.conf: a
# FIFO that no one writes, a directory, a link to /dev/zero and a 10 GiB file. Each time the game must start at once (a run that blocks is killed by the
# timeout), log a line naming the file and what is wrong with it, and play on with
# the built-in settings.
# Usage: odd_config_files.sh path/to/mudline
set -u

MUDLINE=${1:?usage: odd_config_files.sh path/to/mudline}
. "$(dirname "$0")/../support/sandbox.sh"

export XDG_CONFIG_HOME="$WORK/config"
conf="$XDG_CONFIG_HOME/mudline/mudline.conf"
printf '%s\n' "expect scene Menu" "wait 1" "expect scene Menu" >"$WORK/play.mud"

# run_case NAME MAKE-COMMAND EXPECTED-REASON
run_case() {
    local name=$1 make=$2 reason=$3
    rm -rf "$XDG_CONFIG_HOME"
    mkdir -p "$(dirname "$conf")"
    eval "$make"
    timeout 60 "$MUDLINE" --headless --script "$WORK/play.mud" >"$WORK/$name.out" 2>"$WORK/$name.err"
    local status=$?
    if [ "$status" -eq 124 ]; then
        fail "$name: the game did not start within 60 s"
        return
    fi
    [ "$status" -eq 0 ] || fail "$name: the game exited with status $status (wanted 0)"
    grep -qF "configuration $conf $reason; its settings are not used" "$WORK/$name.err" || {
        fail "$name: no line saying \"$conf $reason\""
        sed 's/^/    | /' "$WORK/$name.err" | head -10
    }
}

run_case fifo 'mkfifo "$conf"' "is a FIFO, not a regular file"
run_case directory 'mkdir "$conf"' "is a directory"
run_case zero 'ln -s /dev/zero "$conf"' "is a character device, not a regular file"
# 10 GiB that take no room: refused on its size, never read.
run_case huge 'truncate -s 10G "$conf"' "is larger than 256 KiB"

if [ "$failures" -ne 0 ]; then
    echo "odd_config_files: $failures check(s) failed"
    exit 1
fi
echo "odd_config_files: every odd mudline.conf was refused with a line, and the game played on"
