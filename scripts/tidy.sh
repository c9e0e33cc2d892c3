#!/usr/bin/env bash
# Runs clang-tidy with the tree's .clang-tidy over every translation unit under src/,
# in parallel and at low priority, and prints each finding once (a finding in a header
# is reported by every file that includes it) followed by the count per check.
# Usage: scripts/tidy.sh [BUILD_DIR]
#   BUILD_DIR holds compile_commands.json (every build of the tree writes one);
#   default build/release, configured with the release preset when missing.
#   MUD_TIDY_JOBS sets how many clang-tidy processes run at once (default: all cores).
# Exit status: 0 clean, 1 findings (or clang-tidy failed on a file), 2 bad usage,
#              77 clang-tidy is not installed (CTest counts that as skipped).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
if [[ $# -gt 1 ]]; then
    sed -n '/^# Usage:/,/^# Exit/p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
fi
tidy=$(command -v clang-tidy || command -v clang-tidy-14 || true)
if [[ -z "$tidy" ]]; then
    echo "tidy: clang-tidy is not installed (Debian package clang-tidy); skipped"
    exit 77
fi
if [[ ! -f "$build/compile_commands.json" ]]; then
    if [[ "$build" == "$root/build/release" ]]; then
        (cd "$root" && cmake --preset release >/dev/null) || exit 2
    else
        echo "tidy: no compile_commands.json in $build" >&2
        exit 2
    fi
fi
jobs=${MUD_TIDY_JOBS:-$(nproc 2>/dev/null || echo 2)}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The translation units of src/ only: the tests, benchmarks and tools are left out.
python3 - "$build/compile_commands.json" "$root/src/" >"$work/files" <<'EOF'
import json, sys
seen = set()
for entry in json.load(open(sys.argv[1])):
    f = entry["file"]
    if f.startswith(sys.argv[2]) and f not in seen:
        seen.add(f)
        print(f)
EOF
count=$(wc -l <"$work/files")
if [[ "$count" -eq 0 ]]; then
    echo "tidy: no source under $root/src/ in $build/compile_commands.json" >&2
    exit 2
fi

# One output file per translation unit; a file clang-tidy could not parse leaves its
# status behind, so a broken command line is never read as a clean run.
export tidy build work
xargs -a "$work/files" -P "$jobs" -I{} nice -n 10 bash -c '
    out="$work/$(echo "$1" | tr / _)"
    "$tidy" -p "$build" --quiet --extra-arg=-Wno-unknown-warning-option --extra-arg=-Wno-error "$1" >"$out.txt" 2>"$out.err"
    rc=$?
    [[ $rc -eq 0 ]] || echo "$1: clang-tidy exited $rc" >>"$work/failed"' _ {}

status=0
cat "$work"/*.txt | grep -E '^/.*: (warning|error): .*\[[^]]+\]$' | sort -u >"$work/findings"
if [[ -s "$work/findings" ]]; then
    # Each finding with the lines clang-tidy printed under it, once.
    awk '/^\/.*: (warning|error): .*\]$/ { keep = !seen[$0]++ } keep' "$work"/*.txt
    echo "tidy: findings per check:"
    sed -E 's/.*\[([^]]+)\]$/\1/' "$work/findings" | sort | uniq -c | sort -rn
    status=1
fi
if [[ -s "$work/failed" ]]; then
    cat "$work/failed" >&2
    for f in "$work"/*.err; do grep -E 'error' "$f" >&2; done
    status=1
fi
echo "tidy: $count files, $(wc -l <"$work/findings") findings"
exit "$status"
