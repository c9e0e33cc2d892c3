#!/usr/bin/env python3
"""Where the windowed game's memory goes: runs the game under Xvfb on Mesa's software
renderer (the menu, or a race at a quality), samples /proc/PID/smaps every 0.1 s and
prints the sample with the most resident memory, grouped by mapping: the game's heap,
the GL driver's code and data, other libraries, thread stacks and the anonymous maps
(by size), plus the peak resident figure the kernel kept (VmHWM).

    python3 bench/smaps.py --binary build/release/mudline [--race --quality 2] \
        [--seconds 20] [--cpus 6,7] [--detail]

--detail lists every mapping of the peak sample above 256 kB.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time


def children(pid):
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            return [int(c) for c in f.read().split()]
    except OSError:
        return []


def find_game(root, name):
    stack = [root]
    while stack:
        p = stack.pop()
        try:
            with open(f"/proc/{p}/comm") as f:
                if f.read().strip() == name:
                    return p
        except OSError:
            pass
        stack.extend(children(p))
    return None


HEADER = re.compile(r"^([0-9a-f]+)-([0-9a-f]+) (\S+) \S+ \S+ \d+\s*(.*)$")


def read_smaps(pid):
    """[(name, size_kb, rss_kb, anon_kb, perms)] of every mapping."""
    maps = []
    try:
        with open(f"/proc/{pid}/smaps") as f:
            cur = None
            for line in f:
                m = HEADER.match(line)
                if m:
                    lo, hi = int(m.group(1), 16), int(m.group(2), 16)
                    cur = [m.group(4).strip(), (hi - lo) // 1024, 0, 0, m.group(3)]
                    maps.append(cur)
                elif cur is not None:
                    if line.startswith("Rss:"):
                        cur[2] = int(line.split()[1])
                    elif line.startswith("Anonymous:"):
                        cur[3] = int(line.split()[1])
    except OSError:
        return None
    return maps


def status(pid):
    """VmRSS, RssAnon, RssFile, RssShmem in kB."""
    out = {}
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                k = line.split(":")[0]
                if k in ("VmRSS", "RssAnon", "RssFile", "RssShmem"):
                    out[k] = int(line.split()[1])
    except OSError:
        pass
    return out


def hwm_kb(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def group(name, size_kb, perms):
    if name == "[heap]":
        return "heap (brk)"
    if name.startswith("[stack"):
        return "main stack"
    if name.startswith("["):
        return "kernel " + name
    if not name:
        if size_kb in (8192, 8196) or size_kb == 2048:
            return f"anon {size_kb} kB (thread stacks and malloc arenas)"
        if size_kb >= 65536:
            return "anon >= 64 MB (malloc arenas)"
        if size_kb >= 1024:
            return "anon 1..64 MB (GL buffers, textures, large mallocs)"
        return "anon < 1 MB"
    base = os.path.basename(name.split(" ")[0])
    if base.startswith("libLLVM"):
        return "libLLVM " + ("code" if "x" in perms else "data")
    if "gallium" in base or "dri" in base or base.startswith("libGL") or "mesa" in base \
            or base.startswith("libglapi") or base.startswith("libEGL"):
        return "Mesa " + ("code" if "x" in perms else "data")
    if name.startswith("/memfd:") or name.startswith("/dev/shm") or "SYSV" in name:
        return "shared memory (window surface)"
    if base == os.path.basename(ARGS.binary):
        return "mudline " + ("code" if "x" in perms else "data")
    return "other files " + ("code" if "x" in perms else "data")


def main():
    global ARGS
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--binary", required=True)
    p.add_argument("--race", action="store_true")
    p.add_argument("--quality", type=int, default=2)
    p.add_argument("--level", type=int, default=2)
    p.add_argument("--seconds", type=float, default=20)
    p.add_argument("--cpus", default="6,7")
    p.add_argument("--detail", action="store_true")
    p.add_argument("--timeline", action="store_true",
                   help="print resident memory (all, anonymous, file) every 0.1 s")
    ARGS = a = p.parse_args()
    a.binary = os.path.abspath(a.binary)
    work = tempfile.mkdtemp(prefix="mud-smaps-")
    env = dict(os.environ)
    for k in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "XDG_DATA_HOME", "XDG_STATE_HOME"):
        env.pop(k, None)
    env.update(HOME=os.path.join(work, "home"), LP_NUM_THREADS="2", LIBGL_ALWAYS_SOFTWARE="1",
               MESA_SHADER_CACHE_DIR=os.path.join(work, "cache"))
    os.makedirs(env["HOME"])
    seed = os.path.join(work, "seed.mud")
    with open(seed, "w") as f:
        f.write("set gameplaystart int 1\nset player int 0\nquit\n")
    data = os.path.join(work, "data")
    subprocess.run([a.binary, "--headless", "--data-dir", data, "--script", seed], env=env,
                   capture_output=True, check=True)
    script = os.path.join(work, "run.mud")
    with open(script, "w") as f:
        f.write(f"wait {a.seconds}\nquit\n")
    extra = ["--level", str(a.level), "--autopilot", "--quality", str(a.quality)] if a.race else []
    # A first run fills the shader cache, as a player's second start finds it.
    for warm in (True, False):
        proc = subprocess.Popen(["taskset", "-c", a.cpus, "xvfb-run", "-a", "-s",
                                 "-screen 0 1280x720x24", a.binary, "--data-dir", data,
                                 "--script", script] + extra, env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        best, best_rss, hwm, game = None, -1, None, None
        start = time.monotonic()
        timeline = []
        while proc.poll() is None:
            if game is None:
                game = find_game(proc.pid, os.path.basename(a.binary)[:15])
            if game is not None and not warm:
                maps = read_smaps(game)
                h = hwm_kb(game)
                if h:
                    hwm = h
                if a.timeline:
                    st = status(game)
                    if st:
                        timeline.append((time.monotonic() - start, st))
                if maps:
                    rss = sum(m[2] for m in maps)
                    if rss > best_rss:
                        best, best_rss = maps, rss
            time.sleep(0.1)
        if not warm:
            break
    shutil.rmtree(work, ignore_errors=True)
    if not best:
        sys.exit("smaps: no sample of the game")
    groups = {}
    for name, size, rss, anon, perms in best:
        g = group(name, size, perms)
        s = groups.setdefault(g, [0, 0, 0])
        s[0] += rss
        s[1] += anon
        s[2] += 1
    what = f"race q{a.quality} level {a.level}" if a.race else "menu"
    print(f"{what}: peak sample {best_rss / 1024:.1f} MB resident, VmHWM {hwm / 1024:.1f} MB")
    for g, (rss, anon, n) in sorted(groups.items(), key=lambda kv: -kv[1][0]):
        if rss >= 64:
            print(f"  {rss / 1024:7.1f} MB  ({anon / 1024:6.1f} anon, {n:3d} maps)  {g}")
    if a.timeline:
        for t, st in timeline:
            print(f"    {t:6.2f} s  rss {st.get('VmRSS', 0) / 1024:6.1f}  anon "
                  f"{st.get('RssAnon', 0) / 1024:6.1f}  file {st.get('RssFile', 0) / 1024:6.1f}  "
                  f"shmem {st.get('RssShmem', 0) / 1024:5.1f} MB")
    if a.detail:
        for name, size, rss, anon, perms in sorted(best, key=lambda m: -m[2]):
            if rss >= 256:
                print(f"    {rss / 1024:7.1f} of {size / 1024:7.1f} MB {perms} {name}")


if __name__ == "__main__":
    main()
