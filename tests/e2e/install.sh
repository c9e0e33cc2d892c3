#!/usr/bin/env bash
# cmake --install into a throwaway prefix: the game, its data, the menu entry and the
# icons land in the standard places, the entry validates, and the installed game runs.
set -euo pipefail
exe=$1
build=$(dirname "$exe")
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "install: $*" >&2; exit 1; }
for f in bin/mudline share/mudline/mudline.conf share/applications/mudline.desktop \
         share/icons/hicolor/scalable/apps/mudline.svg share/icons/hicolor/48x48/apps/mudline.png; do
  [[ -f "$prefix/$f" ]] || fail "missing $f"
done
[[ -x "$prefix/bin/mudline" ]] || fail "bin/mudline is not executable"
grep -qx 'Categories=Game;ArcadeGame;' "$prefix/share/applications/mudline.desktop" ||
  fail "the entry's categories are wrong"
desktop-file-validate "$prefix/share/applications/mudline.desktop" || fail "desktop-file-validate failed"
# The PNG is a real 48x48 picture.
python3 - "$prefix/share/icons/hicolor/48x48/apps/mudline.png" <<'PY' || fail "the PNG icon is not 48x48"
import struct, sys
d = open(sys.argv[1], 'rb').read(32)
assert d[:8] == b'\x89PNG\r\n\x1a\n'
assert struct.unpack('>II', d[16:24]) == (48, 48)
PY
python3 -c "import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])" \
  "$prefix/share/icons/hicolor/scalable/apps/mudline.svg" || fail "the SVG icon is not well-formed"

"$prefix/bin/mudline" --help | grep -q -- --headless || fail "the installed game's --help"
env -u DISPLAY "$prefix/bin/mudline" --headless --level 1 --autopilot >/dev/null 2>&1 &
pid=$!
sleep 3
if ! kill -0 "$pid" 2>/dev/null; then
  wait "$pid" || fail "the installed game stopped early with status $?"
else
  kill "$pid"; wait "$pid" 2>/dev/null || true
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
