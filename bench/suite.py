#!/usr/bin/env python3
"""The benchmark suite behind ./bench: runs the release game (windowed under Xvfb on
Mesa's software renderer, and headless) and mud_bench, each pinned to two cores, a
few times each, and prints one table of medians with min and max, the target of each
figure and whether it is met. Writes the table (text and JSON), every run's raw files
and a chart of frame time per quality into the output folder.

A figure the measured build cannot give (an older build without the log line or the
benchmark it comes from) is "n/a", and the rest still runs.

    python3 bench/suite.py --binary build/release/mudline \
        --bench-binary build/release/bench/mud_bench --out DIR [--runs N] [--quick] [--cpus 2,3]
"""

import argparse
import json
import math
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chart  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
LEVEL = 2  # a Classic level with five racers
# Presented frames a second each quality must reach in the race (q2 is the default).
FPS_TARGET = {0: 60, 2: 60, 4: 45}
# The qualities whose p99 frame must stay under 25 ms.
P99_TARGET_QUALITIES = (0, 2)


def percentile(sorted_values, p):
    """Nearest-rank percentile of an ascending list."""
    k = max(0, min(len(sorted_values) - 1, math.ceil(p / 100 * len(sorted_values)) - 1))
    return sorted_values[k]


def say(*parts):
    print(*parts, file=sys.stderr, flush=True)


class Suite:
    def __init__(self, args):
        self.a = args
        self.raw = os.path.join(args.out, "raw")
        os.makedirs(self.raw, exist_ok=True)
        self.work = tempfile.mkdtemp(prefix="mud-bench-")
        self.env = dict(os.environ)
        for k in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "XDG_DATA_HOME",
                  "XDG_STATE_HOME", "XDG_CONFIG_HOME"):
            self.env.pop(k, None)
        self.env["HOME"] = os.path.join(self.work, "home")
        os.makedirs(self.env["HOME"])
        self.env["LP_NUM_THREADS"] = "2"
        # Mesa keeps the shaders it compiled on disk, by default in the user's cache
        # (found through the password file, not $HOME), shared by every run on the
        # machine: a run after the game's shaders changed compiles them all, the next
        # ones do not. The suite keeps a cache of its own, starts it empty for one
        # first-launch run and measures the rest warm, as a player's second start.
        self.shader_cache = os.path.join(self.work, "mesa-shader-cache")
        self.env["MESA_SHADER_CACHE_DIR"] = self.shader_cache
        self.env["LIBGL_ALWAYS_SOFTWARE"] = "1"
        self.runs = {}  # figure key -> [values per run]

    def add(self, key, value):
        self.runs.setdefault(key, [])
        if value is not None:
            self.runs[key].append(value)

    def pinned(self, cmd):
        return ["taskset", "-c", self.a.cpus] + cmd

    def windowed(self, cmd):
        return self.pinned(["xvfb-run", "-a", "-s", "-screen 0 1280x720x24"] + cmd)

    def run(self, cmd, tag, timeout):
        """Runs `cmd`, keeping its output as raw/TAG.out and raw/TAG.err; the result,
        or None when it failed."""
        try:
            p = subprocess.run(cmd, env=self.env, capture_output=True, text=True,
                               timeout=timeout, cwd=self.work)
        except subprocess.TimeoutExpired:
            say(f"  {tag}: timed out after {timeout} s")
            return None
        with open(os.path.join(self.raw, tag + ".out"), "w") as f:
            f.write(p.stdout)
        with open(os.path.join(self.raw, tag + ".err"), "w") as f:
            f.write("".join(l + "\n" for l in p.stderr.splitlines()
                            if not l.startswith("ALSA lib")))
        if p.returncode != 0:
            say(f"  {tag}: exit {p.returncode}; see {os.path.join(self.raw, tag + '.err')}")
            return None
        return p

    def seed(self):
        """A data directory that has seen its first race, with the first quad chosen."""
        script = os.path.join(self.work, "seed.mud")
        with open(script, "w") as f:
            f.write("set gameplaystart int 1\nset player int 0\nquit\n")
        self.seed_dir = os.path.join(self.work, "seed")
        if not self.run([self.a.binary, "--headless", "--data-dir", self.seed_dir, "--script",
                         script], "seed", 60):
            sys.exit("bench: the game could not prepare a data directory")

    def data_dir(self, tag):
        d = os.path.join(self.work, "data-" + tag)
        shutil.copytree(self.seed_dir, d)
        return d

    @staticmethod
    def number(pattern, text):
        m = re.search(pattern, text)
        return float(m.group(1)) if m else None

    @staticmethod
    def driver_fps(path):
        """Mesa's presented frames per second over the race: the mean of its half-second
        figures, without the first (the scene's load) and the last (cut short at exit)."""
        try:
            values = [float(v) for v in open(path).read().split()]
        except (OSError, ValueError):
            return None
        values = values[1:-1]
        return statistics.mean(values) if values else None

    @staticmethod
    def rss_mb(path):
        try:
            return float(open(path).read().split("maxrss_kb")[1].split()[0]) / 1024.0
        except (OSError, IndexError, ValueError):
            return None

    # ---- start-up and the menu's memory ------------------------------------------
    def menu(self):
        script = os.path.join(self.work, "menu.mud")
        with open(script, "w") as f:
            f.write("wait 3\nquit\n")
        shutil.rmtree(self.shader_cache, ignore_errors=True)
        # Run 0 starts with the shader cache empty: the first launch (its figure has a
        # row of its own); it leaves the menu's shaders in the cache for the rest.
        for n in range(0, self.a.runs + 1):
            tag = f"menu-run{n}"
            say(f"  {tag} ...")
            frames = os.path.join(self.raw, tag + ".frames")
            rss = os.path.join(self.raw, tag + ".rss")
            p = self.run(self.windowed(["/usr/bin/time", "-f", "maxrss_kb %M", "-o", rss,
                                        self.a.binary, "--data-dir", self.data_dir(tag),
                                        "--frame-stats", frames, "--script", script,
                                        "--verbose"]), tag, 120)
            if not p:
                continue
            try:
                first = open(frames).readline().split()
                first_ms = float(first[1]) if first[0] == "first_frame_ms" else None
            except (OSError, IndexError, ValueError):
                first_ms = None
            if n == 0:
                self.add("startup_cold", first_ms)
                continue
            self.add("startup_first", first_ms)
            self.add("startup_interactive",
                     self.number(r"Menu interactive ([\d.]+) ms after the process started",
                                 p.stderr))
            self.add("mem_menu", self.rss_mb(rss))

    def warm_race_shaders(self):
        """A short race at each quality, not measured, so the measured races find their
        shaders in the cache as the menu's runs do."""
        script = os.path.join(self.work, "warm.mud")
        with open(script, "w") as f:
            f.write("wait 2\nquit\n")
        for q in self.a.qualities:
            self.run(self.windowed([self.a.binary, "--data-dir", self.data_dir(f"warm-q{q}"),
                                    "--level", str(LEVEL), "--autopilot", "--quality", str(q),
                                    "--script", script]), f"warm-q{q}", 120)

    # ---- race frame times (bench/frames.sh) --------------------------------------
    def frames(self):
        keep = os.path.join(self.raw, "frames")
        cmd = [os.path.join(HERE, "frames.sh"), "--seconds", str(self.a.race_seconds), "--runs",
               str(self.a.runs), "--qualities", " ".join(map(str, self.a.qualities)), "--level",
               str(LEVEL), "--cpus", self.a.cpus, "--binary", self.a.binary, "--keep", keep]
        say("  frames.sh " + " ".join(cmd[1:]))
        p = subprocess.run(cmd, env=self.env, stdout=subprocess.PIPE, text=True,
                           timeout=self.a.runs * len(self.a.qualities) *
                           (self.a.race_seconds + 120) + 120)
        with open(os.path.join(self.raw, "frames-table.txt"), "w") as f:
            f.write(p.stdout)
        if p.returncode != 0:
            say("  frames.sh failed: the race frame times are n/a")
        for q in self.a.qualities:
            series = []
            for n in range(1, self.a.runs + 1):
                tag = f"q{q}-run{n}"
                path = os.path.join(keep, tag + ".frames")
                try:
                    rows = [l.split() for l in open(path).read().splitlines()[1:]]
                except OSError:
                    continue
                steady = rows[1:]  # the first frame carries the scene's upload
                if len(steady) < 10:
                    continue
                busy = sorted(float(r[2]) for r in steady)
                span = float(steady[-1][1]) - float(rows[0][1])
                gaps = sorted(1000.0 * (float(b[1]) - float(a[1]))
                              for a, b in zip(steady, steady[1:]))
                self.add(f"q{q}_fps", len(steady) / span)
                self.add(f"q{q}_cost_fps", 1000.0 * len(busy) / sum(busy))
                for pc in (50, 95, 99):
                    self.add(f"q{q}_p{pc}", percentile(busy, pc))
                for pc in (50, 99):
                    self.add(f"q{q}_gap{pc}", percentile(gaps, pc))
                self.add(f"q{q}_mem", self.rss_mb(os.path.join(keep, tag + ".rss")))
                self.add(f"q{q}_driver_fps", self.driver_fps(os.path.join(keep,
                                                                          tag + ".driver-fps")))
                try:
                    log = open(os.path.join(keep, tag + ".log")).read()
                except OSError:
                    log = ""
                self.add("load_windowed", self.number(r"Scene Race loaded in ([\d.]+) ms", log))
                t0 = float(rows[0][1])
                series.append((f"run {n}", [(float(r[1]) - t0, float(r[2])) for r in rows]))
            if series:
                t = FPS_TARGET.get(q)
                target = 1000 / t if t else None
                hlines = [(target, f"{t} FPS")] if target else []
                if q in P99_TARGET_QUALITIES:
                    hlines.append((25.0, "P99 TARGET 25 MS"))
                p99 = max(percentile(sorted(y for _, y in pts), 99) for _, pts in series)
                top = max(p99 * 1.3, (target or 0) * 1.6, 5.0)
                png = os.path.join(self.a.out, f"frame-time-q{q}.png")
                chart.line_chart(png, f"Frame time, quality {q}, level {LEVEL}, 1280x720",
                                 series, "seconds since the race started", "frame ms",
                                 y_max=top, hlines=hlines)
                say(f"  chart {png}")

    # ---- headless simulation ----------------------------------------------------
    def headless(self):
        script = os.path.join(self.work, "race.mud")
        with open(script, "w") as f:
            f.write("wait until scene Ending 400\nquit\n")
        pattern = (r"Simulated ([\d.]+) s in ([\d.]+) s wall: (\d+) physics steps.*?"
                   r"median ([\d.]+) us, p99 ([\d.]+) us")
        for n in range(1, self.a.runs + 1):
            tag = f"headless-run{n}"
            say(f"  {tag} ...")
            p = self.run(self.pinned([self.a.binary, "--headless", "--level", str(LEVEL),
                                      "--autopilot", "--data-dir", self.data_dir(tag),
                                      "--script", script, "--verbose"]), tag, 600)
            if not p:
                continue
            m = re.search(pattern, p.stderr)
            if m:
                sim, wall, steps = float(m.group(1)), float(m.group(2)), float(m.group(3))
                self.add("sim_speed", sim / wall if wall > 0 else None)
                self.add("sim_wall", wall)
                self.add("sim_steps", steps / wall if wall > 0 else None)
                self.add("work_p50", float(m.group(4)))
                self.add("work_p99", float(m.group(5)))
            self.add("load_headless", self.number(r"Scene Race loaded in ([\d.]+) ms", p.stderr))

    # ---- allocations per frame (mud_bench) ---------------------------------------
    def allocations(self):
        if not self.a.bench_binary or not os.access(self.a.bench_binary, os.X_OK):
            say("  no mud_bench: allocations per frame are n/a")
            return
        for n in range(1, self.a.runs + 1):
            tag = f"allocs-run{n}"
            say(f"  {tag} ...")
            p = self.run(self.pinned([self.a.bench_binary, "--benchmark_filter=BM_RaceAllocations",
                                      "--benchmark_format=json"]), tag, 300)
            if not p:
                continue
            try:
                for b in json.loads(p.stdout).get("benchmarks", []):
                    if "allocs/frame" in b and not b.get("error_occurred"):
                        self.add("allocs", float(b["allocs/frame"]))
            except ValueError:
                pass

    # ---- the table ---------------------------------------------------------------
    def table(self):
        a = self.a
        race = f"level {LEVEL}, 5 racers, {a.race_seconds} s"
        # key, label, unit, digits, target text, pass test (None: no target)
        rows = [
            ("startup_first", "start-up: first menu frame", "ms", 0, "< 250", lambda v: v < 250),
            ("startup_interactive", "start-up: menu interactive", "ms", 0, "< 250",
             lambda v: v < 250),
            ("startup_cold", "start-up: first menu frame, first launch (no shader cache)",
             "ms", 0, "< 250", lambda v: v < 250)]
        for q in a.qualities:
            t = FPS_TARGET.get(q)
            rows += [
                (f"q{q}_fps", f"race q{q}: presented fps ({race})", "fps", 1,
                 f">= {t * 0.97:.1f}" if t else "-",
                 (lambda v, t=t: v >= t * 0.97) if t else None),
                (f"q{q}_driver_fps", f"race q{q}: presented fps counted by Mesa's HUD", "fps", 1,
                 "-", None),
                (f"q{q}_cost_fps", f"race q{q}: fps the frame cost allows", "fps", 1,
                 f">= {t}" if t else "-", (lambda v, t=t: v >= t) if t else None),
                (f"q{q}_p50", f"race q{q}: frame p50", "ms", 2,
                 f"<= {1000 / t:.1f}" if t else "-",
                 (lambda v, t=t: v <= 1000 / t) if t else None),
                (f"q{q}_p95", f"race q{q}: frame p95", "ms", 2, "-", None),
                (f"q{q}_p99", f"race q{q}: frame p99", "ms", 2,
                 "< 25" if q in P99_TARGET_QUALITIES else "-",
                 (lambda v: v < 25) if q in P99_TARGET_QUALITIES else None),
                (f"q{q}_gap50", f"race q{q}: gap between presents p50", "ms", 2, "-", None),
                (f"q{q}_gap99", f"race q{q}: gap between presents p99", "ms", 2,
                 "< 18" if q == 0 else "-", (lambda v: v < 18) if q == 0 else None)]
        rows += [
            ("sim_speed", f"headless race: game s per wall s (level {LEVEL}, whole race)", "x", 0,
             ">= 700", lambda v: v >= 700),
            ("sim_wall", "headless race: wall time", "s", 3, "-", None),
            ("sim_steps", "headless race: physics steps per wall s", "steps/s", 0, ">= 35000",
             lambda v: v >= 35000),
            ("work_p50", "game work per frame, median (headless race)", "us", 1, "< 200",
             lambda v: v < 200),
            ("work_p99", "game work per frame, p99 (headless race)", "us", 1, "< 200",
             lambda v: v < 200),
            ("allocs", "heap allocations per race frame (mud_bench)", "/frame", 2, "0",
             lambda v: v == 0),
            ("mem_menu", "peak resident memory: menu (windowed)", "MB", 0, "< 120",
             lambda v: v < 120)]
        for q in a.qualities:
            rows.append((f"q{q}_mem", f"peak resident memory: race q{q} (windowed)", "MB", 0,
                         "< 150", lambda v: v < 150))
        rows += [
            ("load_windowed", "Race scene load, windowed (with GL upload)", "ms", 1, "< 300",
             lambda v: v < 300),
            ("load_headless", "Race scene load, headless", "ms", 1, "< 300", lambda v: v < 300)]

        out, lines = [], []
        for key, label, unit, digits, target, test in rows:
            values = self.runs.get(key, [])
            if values:
                med = statistics.median(values)
                verdict = ("pass" if test(med) else "FAIL") if test else "-"
                cells = [f"{med:.{digits}f}", f"{min(values):.{digits}f}",
                         f"{max(values):.{digits}f}"]
            else:
                med, verdict, cells = None, "n/a", ["n/a", "", ""]
            out.append({"key": key, "figure": label, "unit": unit, "median": med,
                        "min": min(values) if values else None,
                        "max": max(values) if values else None, "runs": values,
                        "target": target, "result": verdict})
            lines.append([label, unit] + cells + [target, verdict])
        head = ["figure", "unit", "median", "min", "max", "target", "result"]
        widths = [max(len(r[i]) for r in [head] + lines) for i in range(len(head))]
        fmt_row = lambda r: "  ".join(  # noqa: E731
            (v.ljust(w) if i < 2 or i > 4 else v.rjust(w)) for i, (v, w) in
            enumerate(zip(r, widths))).rstrip()
        text = [f"Mudline benchmarks  {time.strftime('%Y-%m-%d %H:%M:%S')}",
                f"binary {a.binary}; mud_bench {a.bench_binary or 'none'}",
                f"taskset -c {a.cpus}, LP_NUM_THREADS=2, Xvfb 1280x720 on Mesa llvmpipe; "
                f"{a.runs} run(s) a figure: median, min, max", "",
                fmt_row(head), "  ".join("-" * w for w in widths)]
        text += [fmt_row(r) for r in lines]
        passed = sum(1 for r in out if r["result"] == "pass")
        failed = sum(1 for r in out if r["result"] == "FAIL")
        text += ["", f"{passed} targets met, {failed} missed, "
                 f"{sum(1 for r in out if r['result'] == 'n/a')} figures n/a",
                 f"raw files and charts: {a.out}"]
        report = "\n".join(text) + "\n"
        with open(os.path.join(a.out, "table.txt"), "w") as f:
            f.write(report)
        with open(os.path.join(a.out, "table.json"), "w") as f:
            json.dump({"binary": a.binary, "bench_binary": a.bench_binary, "cpus": a.cpus,
                       "runs": a.runs, "race_seconds": a.race_seconds, "level": LEVEL,
                       "when": time.strftime("%Y-%m-%dT%H:%M:%S"), "rows": out}, f, indent=1)
        print(report, end="")


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--binary", required=True)
    p.add_argument("--bench-binary", default="")
    p.add_argument("--runs", type=int, default=3)
    p.add_argument("--quick", action="store_true")
    p.add_argument("--cpus", default="0,1")
    p.add_argument("--out", required=True)
    p.add_argument("--qualities", default="0 2 4")
    a = p.parse_args()
    if a.runs < 1:
        p.error("--runs takes a number from 1")
    a.qualities = [int(q) for q in a.qualities.split()]
    if a.quick:
        a.runs = 1
    a.race_seconds = 10 if a.quick else 60
    a.binary = os.path.abspath(a.binary)
    a.bench_binary = os.path.abspath(a.bench_binary) if a.bench_binary else ""
    os.makedirs(a.out, exist_ok=True)
    a.out = os.path.abspath(a.out)
    if not os.access(a.binary, os.X_OK):
        sys.exit(f"bench: no game binary at {a.binary}")
    s = Suite(a)
    try:
        say("bench: preparing a data directory")
        s.seed()
        say("bench: start-up and the menu")
        s.menu()
        say("bench: headless races")
        s.headless()
        say("bench: allocations per frame")
        s.allocations()
        say("bench: race frame times")
        s.warm_race_shaders()
        s.frames()
        s.table()
    finally:
        shutil.rmtree(s.work, ignore_errors=True)


if __name__ == "__main__":
    main()
