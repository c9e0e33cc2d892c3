#!/usr/bin/env bash
# A packager's look at the game: cmake --install into a fresh prefix puts the game,
# its data, the menu entry, the icons, the manual page, the AppStream metainfo and the
# licence in the standard places; they validate; and the installed game runs there,
# reading its data from the prefix.
# Usage: install.sh path/to/mudline (the build folder is the binary's)
set -u
exe=${1:?usage: install.sh path/to/mudline}
build=$(dirname "$exe")
. "$(dirname "$0")/../support/sandbox.sh"
prefix="$WORK/prefix"
if ! cmake --install "$build" --prefix "$prefix" >"$WORK/install.log" 2>&1; then
    cat "$WORK/install.log"
    echo "install: cmake --install failed"
    exit 1
fi
id=org.mudline.mudline
game="$prefix/bin/mudline"

for f in bin/mudline share/mudline/mudline.conf share/applications/$id.desktop \
    share/metainfo/$id.metainfo.xml share/man/man6/mudline.6 share/doc/mudline/LICENSE \
    share/doc/mudline/CHANGELOG.md share/icons/hicolor/scalable/apps/mudline.svg \
    share/icons/hicolor/48x48/apps/mudline.png; do
    [[ -f "$prefix/$f" ]] || fail "missing $f"
done
[[ -x "$game" ]] || fail "bin/mudline is not executable"

# The menu entry and the metainfo, each on its own and together with the icons.
grep -qx 'Categories=Game;ArcadeGame;' "$prefix/share/applications/$id.desktop" ||
    fail "the entry's categories are wrong"
desktop-file-validate "$prefix/share/applications/$id.desktop" || fail "desktop-file-validate failed"
appstreamcli validate-tree --no-net "$prefix" >"$WORK/tree.txt" 2>&1 ||
    { fail "appstreamcli validate-tree failed"; cat "$WORK/tree.txt"; }
# The PNG is a real 48x48 picture, the SVG well-formed.
python3 - "$prefix/share/icons/hicolor/48x48/apps/mudline.png" <<'PY' || fail "the PNG icon is not 48x48"
import struct, sys
d = open(sys.argv[1], 'rb').read(32)
assert d[:8] == b'\x89PNG\r\n\x1a\n'
assert struct.unpack('>II', d[16:24]) == (48, 48)
PY
python3 -c "import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])" \
    "$prefix/share/icons/hicolor/scalable/apps/mudline.svg" || fail "the SVG icon is not well-formed"

# man finds the page under the prefix and renders it without a warning.
page=$(MANPATH="$prefix/share/man" man -w 6 mudline 2>&1)
[[ "$page" == "$prefix/share/man/man6/mudline.6"* ]] || fail "man -w 6 mudline found: $page"
warnings=$(MANWIDTH=80 man --warnings -l "$prefix/share/man/man6/mudline.6" 2>&1 >/dev/null)
[[ -z "$warnings" ]] || fail "the manual page renders with warnings: $warnings"

# The installed game: its version, and a short headless race with its data from the
# prefix. A line added to the installed configuration is reported by its path, so the
# game read the prefix's copy, not the source tree's.
version=$("$game" --version)
status=$?
[[ $status -eq 0 && "$version" =~ ^mudline\ [0-9]+\.[0-9]+\.[0-9]+$ ]] ||
    fail "the installed game's --version: status $status, \"$version\""
echo "install_check_marker = 1" >>"$prefix/share/mudline/mudline.conf"
"$game" --headless --level 9 --frame-dt 0.05 >"$WORK/race.out" 2>"$WORK/race.err"
status=$?
[[ $status -eq 0 ]] || { fail "the installed game's race ended with status $status"; tail -20 "$WORK/race.err"; }
grep -q "Final standings" "$WORK/race.out" || fail "the installed game's race printed no standings"
grep -qF "$prefix/share/mudline/mudline.conf" "$WORK/race.err" ||
    { fail "the installed game did not read share/mudline/mudline.conf of its prefix"; tail -5 "$WORK/race.err"; }

if [[ $failures -ne 0 ]]; then
    echo "install: $failures check(s) failed"
    exit 1
fi
# The circuits are read from the prefix: a broken one there is named, line and all,
# and no race starts; the shipped one races to the end board.
for c in green modern test; do
  [[ -f "$prefix/share/mudline/circuits/$c.track" ]] || fail "missing share/mudline/circuits/$c.track"
done
green="$prefix/share/mudline/circuits/green.track"
cp "$green" "$prefix/green.good"
sed -i 's/^point 0     -60 .*/point 0     -6O   1.0  9     0     dirt/' "$green"
set +e
env -u DISPLAY "$prefix/bin/mudline" --headless --level 1 --data-dir "$prefix/d1" >/dev/null 2>"$prefix/err"
status=$?
set -e
[[ $status == 1 ]] || fail "a broken circuit: status $status, not 1"
grep -qF "Scene \"Race\" cannot be loaded: circuit $green: line " "$prefix/err" ||
  fail "a broken circuit is not named: $(head -3 "$prefix/err")"
grep -qF "point: Z '-6O' is not a number" "$prefix/err" || fail "a broken circuit's fault is not told"
cp "$prefix/green.good" "$green"
# And so is the scenery.
[[ -f "$prefix/share/mudline/scenery/green.scenery" && -f "$prefix/share/mudline/scenery/modern.scenery" ]] ||
  fail "missing share/mudline/scenery/*.scenery"
modern="$prefix/share/mudline/scenery/modern.scenery"
cp "$modern" "$prefix/modern.good"
echo "tower 1 2" >>"$modern"
set +e
env -u DISPLAY "$prefix/bin/mudline" --headless --level 3 --data-dir "$prefix/d3" >/dev/null 2>"$prefix/err"
status=$?
set -e
[[ $status == 1 ]] || fail "a broken scenery file: status $status, not 1"
grep -qF "scenery $modern: line $(wc -l <"$modern"): tower: unknown placement" "$prefix/err" ||
  fail "a broken scenery file is not named: $(head -3 "$prefix/err")"
cp "$prefix/modern.good" "$modern"
env -u DISPLAY "$prefix/bin/mudline" --headless --level 1 --data-dir "$prefix/d2" >"$prefix/out" 2>/dev/null ||
  fail "the installed game's race ended with status $?"
grep -q "Final standings" "$prefix/out" || fail "the installed game's race did not finish: $(tail -3 "$prefix/out")"
echo "install: ok"
