#!/usr/bin/env bash
# The lap-time table: the autopilot on each of the five quads round each circuit
# direction (layout 0, the gentle one), and the rivals' race times at levels 1, 15
# and 30 (the player's quad left on the grid, so only the rivals race). Times are the
# finish line's clock: game seconds from the race scene's load, the 4 s hold of the
# rivals included.
# Usage: bench/lap_times.sh path/to/mudline   (a release build is quickest)
# MUD_LAP_JOBS races at once (default: the number of CPUs).
set -u
MUDLINE=${1:?usage: lap_times.sh path/to/mudline}
JOBS=${MUD_LAP_JOBS:-$(nproc)}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export HOME="$WORK/home" TMPDIR="$WORK/tmp" MUDLINE WORK
unset XDG_DATA_HOME XDG_STATE_HOME DISPLAY WAYLAND_DISPLAY SDL_VIDEODRIVER
mkdir -p "$HOME" "$TMPDIR"

# run NAME LEVEL QUAD AUTOPILOT SECONDS: one race, its store dumped to $WORK/NAME.json.
run() {
    printf '%s\n' "set LevelNumber int $2" "set gameplaystart int 1" "set player int $3" \
        "autopilot $4" "load Race" "wait $5" "dump $WORK/$1.json" >"$WORK/$1.mud"
    "$MUDLINE" --headless --frame-dt 0.05 --data-dir "$WORK/$1.data" --script "$WORK/$1.mud" \
        >/dev/null 2>"$WORK/$1.err" || echo "race $1 failed: $(head -3 "$WORK/$1.err")"
}
export -f run

directions="MTF:1 MTB:39 GTF:2 GTB:33"
{
    for d in $directions; do
        for q in 0 1 2 3 4; do echo "lap-${d%%:*}-$q ${d##*:} $q on 110"; done
    done
    for l in 1 15 30; do echo "rivals-$l $l 0 off 160"; done
} | xargs -P "$JOBS" -L1 bash -c 'run "$@"' _

python3 - "$WORK" <<'PY'
import json, os, sys
work = sys.argv[1]
def store(name):
    path = os.path.join(work, name + ".json")
    if not os.path.exists(path):
        return {}
    saved = json.load(open(path)).get("saved", {})
    return saved
def t(v):
    return f"{v:6.1f}" if isinstance(v, (int, float)) and v > 0 else "     —"
quads = ["Mud Runner", "Dust Devil", "Rock Hopper", "Storm Rider", "Thunderclaw"]
print("Lap times, autopilot, layout 0 (s)")
print("  Direction                 " + " ".join(f"{q:>12}" for q in quads))
names = {"MTF": "ModernTrackForward (L1)", "MTB": "ModernTrackBackward (L39)",
         "GTF": "GreenTrackForward (L2)", "GTB": "GreenTrackBackward (L33)"}
for d in ["MTF", "MTB", "GTF", "GTB"]:
    row = [t(store(f"lap-{d}-{q}").get("playertime")) for q in range(5)]
    print(f"  {names[d]:<25} " + " ".join(f"{r:>12}" for r in row))
print()
print("Rivals' race times (s), the player's quad left on the grid")
print("  Level      AI1     AI2     AI3     AI4")
for l in [1, 15, 30]:
    s = store(f"rivals-{l}")
    print(f"  {l:>5}  " + "  ".join(t(s.get(k)) for k in ["a1", "a2", "a3", "a4"]))
PY
