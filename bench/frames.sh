#!/usr/bin/env bash
# Frame-time benchmark: the release game in a real window under Xvfb, on Mesa's
# software renderer pinned to two cores, races a five-racer level on autopilot at
# several graphics qualities, a few runs each, and prints a table per quality:
# presented frames per second, the frames per second the frame cost alone would
# allow, p50 / p95 / p99 frame times, p50 / p99 of the gaps between presents and the
# time from exec to the first presented frame; each the median of the runs with their
# min–max.
#
# Frame time is the work of one frame (events, engine, draw, present), measured by
# the game itself (--frame-stats); the window paces itself to 60 frames a second
# when there is no vsync (Xvfb has none), so presented fps tops out near 60. The gap
# between presents is how evenly they come: the time between one frame's end and the
# next's, a tick (16.7 ms) when every frame is on time.
#
# It builds nothing: it runs build/release/mudline (cmake --preset release &&
# cmake --build --preset release), or the binary given with --binary.
#
# Usage: bench/frames.sh [--seconds S] [--runs N] [--qualities "0 2 4"] [--level L]
#                        [--cpus LIST] [--binary PATH] [--keep DIR]
#   --seconds S     race length of each run (default 60; 10 gives a quick look)
#   --runs N        runs per quality (default 3)
#   --qualities Q   the quality levels, space separated (default "0 2 4")
#   --level L       a five-racer level (default 2)
#   --cpus LIST     the two cores to pin to, for taskset -c (default 0,1)
#   --keep DIR      keep each run's frame statistics (TAG.frames), log (TAG.log) and
#                   peak resident memory (TAG.rss: "maxrss_kb KB", from /usr/bin/time)
#                   and Mesa's count of presented frames per second, one figure every
#                   half second (TAG.driver-fps, from GALLIUM_HUD's dump) in DIR
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BINARY="$ROOT/build/release/mudline"
SECONDS_PER_RUN=60
RUNS=3
QUALITIES="0 2 4"
LEVEL=2
KEEP=""
CPUS=0,1

usage() {
    sed -n '/^# Usage:/,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'
    exit 2
}

while [ $# -gt 0 ]; do
    case "$1" in
        --seconds) SECONDS_PER_RUN=${2:?}; shift 2 ;;
        --runs) RUNS=${2:?}; shift 2 ;;
        --qualities) QUALITIES=${2:?}; shift 2 ;;
        --level) LEVEL=${2:?}; shift 2 ;;
        --binary) BINARY=${2:?}; shift 2 ;;
        --keep) KEEP=${2:?}; shift 2 ;;
        --cpus) CPUS=${2:?}; shift 2 ;;
        -h | --help) usage ;;
        *) echo "frames.sh: unknown option $1" >&2; usage ;;
    esac
done

if [ ! -x "$BINARY" ]; then
    echo "frames.sh: no game binary at $BINARY" >&2
    echo "  build the release first: cmake --preset release && cmake --build --preset release" >&2
    exit 1
fi
for tool in xvfb-run taskset python3 /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "frames.sh: $tool is needed" >&2; exit 1; }
done
case "$SECONDS_PER_RUN$RUNS" in
    *[!0-9.]*) echo "frames.sh: --seconds and --runs take numbers" >&2; exit 2 ;;
esac
if [ "$(nproc)" -lt 2 ]; then
    echo "frames.sh: two CPU cores are needed for the pinned figure" >&2
    exit 1
fi

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export HOME="$WORK/home"
mkdir -p "$HOME"
unset XDG_DATA_HOME XDG_STATE_HOME

# A data directory that has seen its first race (so the start counter, not the
# instructions, opens the race) with the first quad chosen; each run gets a copy.
printf '%s\n' "set gameplaystart int 1" "set player int 0" "quit" >"$WORK/seed.mud"
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER \
    "$BINARY" --headless --data-dir "$WORK/seed" --script "$WORK/seed.mud" >/dev/null 2>&1 || {
    echo "frames.sh: the game could not prepare a data directory" >&2
    exit 1
}
printf '%s\n' "wait $SECONDS_PER_RUN" "quit" >"$WORK/race.mud"

echo "Mudline frame times: level $LEVEL, five racers on autopilot, ${SECONDS_PER_RUN} s a run," \
    "$RUNS run(s) per quality"
echo "$BINARY under Xvfb 1280x720, LIBGL_ALWAYS_SOFTWARE=1, LP_NUM_THREADS=2, taskset -c $CPUS"

# The runs interleave the qualities, so a slow patch of the machine is spread over all.
for run in $(seq 1 "$RUNS"); do
    for q in $QUALITIES; do
        tag="q$q-run$run"
        cp -r "$WORK/seed" "$WORK/data-$tag"
        printf '  %s ...' "$tag" >&2
        # Mesa's own count of presented frames (its HUD, hidden, dumping one figure
        # every half second) is kept beside the game's, to cross-check it.
        mkdir -p "$WORK/hud-$tag"
        if ! LIBGL_ALWAYS_SOFTWARE=1 LP_NUM_THREADS=2 taskset -c "$CPUS" \
            env GALLIUM_HUD=fps GALLIUM_HUD_VISIBLE=false GALLIUM_HUD_DUMP_DIR="$WORK/hud-$tag" \
            xvfb-run -a -s "-screen 0 1280x720x24" \
            /usr/bin/time -f "maxrss_kb %M" -o "$WORK/$tag.rss" \
            "$BINARY" --data-dir "$WORK/data-$tag" --level "$LEVEL" --autopilot --quality "$q" \
            --frame-stats "$WORK/$tag.frames" --script "$WORK/race.mud" \
            >"$WORK/$tag.out" 2>"$WORK/$tag.err"; then
            echo " failed" >&2
            grep -v '^ALSA lib' "$WORK/$tag.err" | sed 's/^/    | /' | head -10 >&2
            exit 1
        fi
        echo " done" >&2
        if [ -n "$KEEP" ]; then
            mkdir -p "$KEEP"
            cp "$WORK/$tag.frames" "$WORK/$tag.rss" "$KEEP/"
            cp "$WORK/hud-$tag/fps" "$KEEP/$tag.driver-fps" 2>/dev/null || true
            cp "$WORK/data-$tag/mudline.log" "$KEEP/$tag.log" 2>/dev/null || true
        fi
    done
done

python3 - "$WORK" "$RUNS" $QUALITIES <<'PY'
import math, statistics, sys

work, runs, qualities = sys.argv[1], int(sys.argv[2]), sys.argv[3:]

def percentile(sorted_values, p):
    """Nearest-rank percentile of an ascending list."""
    k = max(0, min(len(sorted_values) - 1, math.ceil(p / 100 * len(sorted_values)) - 1))
    return sorted_values[k]

def one_run(path):
    lines = open(path).read().splitlines()
    first = float(lines[0].split()[1])
    rows = [l.split() for l in lines[1:]]
    # The first frame carries the scene's upload; the steady figures start after it.
    steady = rows[1:]
    if len(steady) < 10:
        sys.exit(f"{path}: only {len(rows)} frames presented")
    busy = sorted(float(r[2]) for r in steady)
    span = float(steady[-1][1]) - float(rows[0][1])
    gaps = sorted(1000.0 * (float(b[1]) - float(a[1])) for a, b in zip(steady, steady[1:]))
    return {
        "fps": len(steady) / span,
        "busy_fps": 1000.0 * len(busy) / sum(busy),
        "p50": percentile(busy, 50),
        "p95": percentile(busy, 95),
        "p99": percentile(busy, 99),
        "gap50": percentile(gaps, 50),
        "gap99": percentile(gaps, 99),
        "first": first,
        "engine": statistics.median(float(r[3]) for r in steady),
        "draw": statistics.median(float(r[4]) for r in steady),
    }

columns = [("fps", "presented fps", 1), ("busy_fps", "fps by cost", 1), ("p50", "p50 ms", 2),
           ("p95", "p95 ms", 2), ("p99", "p99 ms", 2), ("gap50", "gap p50 ms", 2),
           ("gap99", "gap p99 ms", 2), ("first", "first frame ms", 0),
           ("engine", "engine p50", 2), ("draw", "draw p50", 2)]

def cell(values, digits):
    m = statistics.median(values)
    if len(values) == 1:
        return f"{m:.{digits}f}"
    return f"{m:.{digits}f} ({min(values):.{digits}f}-{max(values):.{digits}f})"

table = [["quality"] + [c[1] for c in columns]]
for q in qualities:
    results = [one_run(f"{work}/q{q}-run{r}.frames") for r in range(1, runs + 1)]
    table.append([q] + [cell([res[key] for res in results], d) for key, _, d in columns])
widths = [max(len(row[i]) for row in table) for i in range(len(table[0]))]
print()
for n, row in enumerate(table):
    print("  ".join(v.ljust(w) for v, w in zip(row, widths)).rstrip())
    if n == 0:
        print("  ".join("-" * w for w in widths))
print()
print("Medians of the runs, (min-max) across them. Frame times are the work of a frame"
      " without the pacing sleep;")
print("'gap' is the time between two presents;")
print("'engine' is the engine's frame without the draw; 'draw' is handing the world and UI to GL,")
print("the software renderer does most of its work when the frame is presented.")
PY
