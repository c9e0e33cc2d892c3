#!/usr/bin/env bash
# Whether two builds race alike: the headless demo of levels 1..8 (standings,
# checkpoint times and the results board) from each binary, compared byte for byte.
# Usage: bench/same_results.sh OLD/mudline NEW/mudline [LEVELS...]   (default 1..8)
# Exit status 0 when every level prints the same, 1 when one differs (its diff shown).
set -euo pipefail
OLD=${1:?usage: same_results.sh OLD/mudline NEW/mudline [LEVELS...]}
NEW=${2:?usage: same_results.sh OLD/mudline NEW/mudline [LEVELS...]}
shift 2
LEVELS=${*:-1 2 3 4 5 6 7 8}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
status=0
for level in $LEVELS; do
    "$OLD" --headless --level "$level" >"$WORK/old-$level.txt" 2>/dev/null
    "$NEW" --headless --level "$level" >"$WORK/new-$level.txt" 2>/dev/null
    if cmp -s "$WORK/old-$level.txt" "$WORK/new-$level.txt"; then
        echo "level $level: same ($(wc -l <"$WORK/new-$level.txt") lines)"
    else
        echo "level $level: DIFFERS"
        diff "$WORK/old-$level.txt" "$WORK/new-$level.txt" | head -20 || true
        status=1
    fi
done
exit $status
