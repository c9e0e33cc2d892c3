#!/usr/bin/env bash
# Races levels FIRST..LAST (default 1..8) headless with two builds of the game and
# compares what each prints (the clock at every checkpoint, the standings and the
# results board) byte for byte: a change that should leave races as they were shows
# here when it does not.
# Usage: bench/same_results.sh NEW_BINARY OLD_BINARY [FIRST [LAST]]
set -u
NEW=${1:?usage: same_results.sh NEW_BINARY OLD_BINARY [FIRST [LAST]]}
OLD=${2:?usage: same_results.sh NEW_BINARY OLD_BINARY [FIRST [LAST]]}
FIRST=${3:-1}
LAST=${4:-8}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
unset DISPLAY WAYLAND_DISPLAY SDL_VIDEODRIVER
export HOME="$WORK/home"
mkdir -p "$HOME"
status=0
for level in $(seq "$FIRST" "$LAST"); do
    for side in new old; do
        binary=$NEW
        [ "$side" = old ] && binary=$OLD
        "$binary" --headless --level "$level" --data-dir "$WORK/$side-$level" \
            >"$WORK/$side-$level.out" 2>"$WORK/$side-$level.err" || {
            echo "level $level: the $side build exited with status $?"
            status=1
        }
    done
    if cmp -s "$WORK/new-$level.out" "$WORK/old-$level.out"; then
        echo "level $level: the same ($(wc -l <"$WORK/new-$level.out") lines)"
    else
        echo "level $level: DIFFERENT"
        diff "$WORK/old-$level.out" "$WORK/new-$level.out" | head -20
        status=1
    fi
done
exit $status
