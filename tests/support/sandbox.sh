# Sourced by the end-to-end scripts that run the real game: a scratch folder $WORK,
# removed at exit, with a fresh home and temp dir in it; no display and no XDG places,
# so a run touches nothing of the machine's. fail() reports a failed check and counts
# it in $failures; each script ends on that count in its own words.
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export HOME="$WORK/home" TMPDIR="$WORK/tmp"
unset XDG_DATA_HOME XDG_STATE_HOME DISPLAY WAYLAND_DISPLAY SDL_VIDEODRIVER
mkdir -p "$HOME" "$TMPDIR"

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
