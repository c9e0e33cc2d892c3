#!/usr/bin/env bash
# The files a distribution takes from dist/: the manual page describes every option
# the game's --help lists and no other, and renders without warnings; the AppStream
# metainfo and the menu entry validate, name each other and carry the game's version.
# Usage: dist_files.sh path/to/mudline
set -u
MUDLINE=${1:?usage: dist_files.sh path/to/mudline}
DIST="$(cd "$(dirname "$0")/../../dist" && pwd)"
. "$(dirname "$0")/../support/sandbox.sh"
id=org.mudline.mudline

# --- manual page -----------------------------------------------------------------

"$MUDLINE" --help >"$WORK/help.txt" || fail "--help exited with status $?"
sed -nE 's/^  (--[a-z][a-z-]*).*/\1/p' "$WORK/help.txt" | sort -u >"$WORK/help-options"
[[ $(wc -l <"$WORK/help-options") -ge 10 ]] || fail "--help lists only: $(tr '\n' ' ' <"$WORK/help-options")"

MANWIDTH=80 man --warnings -l "$DIST/mudline.6" >"$WORK/man.txt" 2>"$WORK/man.err" ||
    fail "man -l failed"
[[ ! -s "$WORK/man.err" ]] || fail "the manual page renders with warnings: $(cat "$WORK/man.err")"
groff -ww -man -z "$DIST/mudline.6" 2>"$WORK/groff.err"
[[ ! -s "$WORK/groff.err" ]] || fail "groff -ww warns: $(cat "$WORK/groff.err")"
# The options described: each entry's tag line in OPTIONS ("--help, -h" names one).
sed -n '/^OPTIONS$/,/^[A-Z]/p' "$WORK/man.txt" |
    sed -nE 's/^       (--[a-z][a-z-]*).*/\1/p' | sort -u >"$WORK/man-options"
if ! diff "$WORK/help-options" "$WORK/man-options" >"$WORK/options.diff"; then
    fail "--help (<) and the manual page's OPTIONS (>) differ:"
    cat "$WORK/options.diff"
fi
for section in NAME SYNOPSIS DESCRIPTION OPTIONS FILES ENVIRONMENT "EXIT STATUS"; do
    grep -qx "$section" "$WORK/man.txt" || fail "the manual page has no $section section"
done
# Every exit status the game has is explained.
for status in 0 1 2 3 130; do
    sed -n '/^EXIT STATUS$/,/^[A-Z]/p' "$WORK/man.txt" | grep -qE "^       $status( |$)" ||
        fail "EXIT STATUS does not explain $status"
done

# --- version, metainfo and menu entry --------------------------------------------

version=$("$MUDLINE" --version | sed -n 's/^mudline //p')
[[ -n "$version" ]] || fail "--version printed no version"
appstreamcli validate --no-net "$DIST/$id.metainfo.xml" >"$WORK/validate.txt" 2>&1 ||
    { fail "appstreamcli validate failed"; cat "$WORK/validate.txt"; }
desktop-file-validate "$DIST/$id.desktop" || fail "desktop-file-validate failed"
python3 - "$DIST/$id.metainfo.xml" "$id" "$version" "$DIST/mudline.6" <<'PY' || fail "the metainfo does not match"
import sys, xml.etree.ElementTree as ET
meta, want_id, version, man = sys.argv[1:]
root = ET.parse(meta).getroot()
assert root.findtext('id') == want_id, root.findtext('id')
assert root.find("launchable[@type='desktop-id']").text == want_id + '.desktop'
assert root.findtext('provides/binary') == 'mudline'
assert root.find('content_rating').get('type', '').startswith('oars-')
newest = root.find('releases/release')
assert newest.get('version') == version, (newest.get('version'), version)
assert newest.get('date'), 'the release has no date'
# The manual page's header names the same version.
th = next(l for l in open(man) if l.startswith('.TH '))
assert f'"Mudline {version}"' in th, th
PY

if [[ $failures -ne 0 ]]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "dist files: ok"
