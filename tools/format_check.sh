#!/usr/bin/env bash
# Checks that every C++ file of the tree is laid out as .clang-format says, and names
# the ones that are not (fix them with: tools/format_check.sh --fix).
# Usage: tools/format_check.sh [--fix] [CLANG_FORMAT]
set -euo pipefail
cd "$(dirname "$0")/.."
fix=""
if [[ "${1:-}" == --fix ]]; then fix=1; shift; fi
tool=${1:-clang-format}
if ! command -v "$tool" >/dev/null 2>&1; then
    echo "format check: $tool not found (scripts/setup.sh installs it)" >&2
    exit 1
fi
# Tracked files in a git checkout; every C++ file under the source folders otherwise.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.hpp' '*.cc')
else
    mapfile -t files < <(find src tests bench fuzz tools -name '*.cpp' -o -name '*.h' | sort)
fi
if [[ -n "$fix" ]]; then
    "$tool" -i "${files[@]}"
    echo "format check: ${#files[@]} files formatted"
    exit 0
fi
bad=()
for f in "${files[@]}"; do
    "$tool" --dry-run -Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done
if [[ ${#bad[@]} -ne 0 ]]; then
    echo "format check: ${#bad[@]} of ${#files[@]} files differ from .clang-format:"
    printf '  %s\n' "${bad[@]}"
    echo "fix with: tools/format_check.sh --fix"
    exit 1
fi
echo "format check: ${#files[@]} files as .clang-format says"
