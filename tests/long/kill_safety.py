#!/usr/bin/env python3
"""Saved progress survives SIGKILL at any moment.

The real binary plays headless on one data directory, over and over: the autopilot
races level 1 to the end, the end screen pays its coins, the menu's garage buys the
next quad when the coins allow. Each run is killed with SIGKILL at a random moment
(or ends on its own) and the next run carries on with the same store. The game
writes every commit to a trace (--commit-trace), so after each kill the store on
disk can be held against exactly what the game wrote:

  * PRAGMA integrity_check is "ok";
  * every value on disk is one the trace shows was written for that key;
  * the state is the state after the last "ok" block, or, when the game was killed
    inside a commit, that state with the whole pending block applied; never part
    of a block, never a lost committed value;
  * no restart moved the store aside as damaged.

Usage: kill_safety.py path/to/mudline [--kills N] [--seed S] [--seconds T] [--loops L]
Kill times are uniform over 0.2..T seconds of wall time; T should cover the script
(L laps of race, end screen and garage) on the build under test.
"""

import argparse
import os
import random
import re
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

# The garage's quads for sale, in the order the garage shows them (index 1..4).
QUADS = [("quad2", 5000), ("quad3", 10000), ("quad4", 15000), ("quad5", 20000)]
# Coins a run may be handed with "set coins" when it cannot afford the next quad.
TOP_UP = 1000
TOP_UP_EVERY = 4


def unescape(text):
    """Undoes the game's escapeControl: \\\\, \\n, \\r, \\t and \\xHH."""
    out = []
    i = 0
    while i < len(text):
        c = text[i]
        if c != "\\" or i + 1 >= len(text):
            out.append(c)
            i += 1
            continue
        n = text[i + 1]
        if n == "x" and i + 3 < len(text):
            out.append(chr(int(text[i + 2 : i + 4], 16)))
            i += 4
            continue
        out.append({"n": "\n", "r": "\r", "t": "\t", "\\": "\\"}.get(n, n))
        i += 2
    return "".join(out)


def typed(kind, text):
    if kind == "int":
        return ("int", int(text))
    if kind == "float":
        return ("float", float(text))
    if kind == "string":
        return ("string", unescape(text))
    raise ValueError("unknown type " + kind)


class Block:
    def __init__(self, number, count):
        self.number = number
        self.count = count
        self.writes = {}
        self.outcome = None  # "ok", "failed" or None (killed before it ended)

    @property
    def complete(self):
        return len(self.writes) == self.count


def read_trace(path):
    """The blocks of one run, in order. A line without its newline was cut by the kill."""
    blocks = []
    if not os.path.exists(path):
        return blocks
    with open(path, "rb") as f:
        data = f.read().decode("utf-8", errors="surrogateescape")
    lines = data.split("\n")
    lines.pop()  # after the last newline: empty, or a line the kill cut short
    current = None
    for line in lines:
        if line.startswith("begin "):
            if current is not None and current.outcome is None:
                raise ValueError("trace: commit %d never ended" % current.number)
            _, n, k = line.split(" ")
            current = Block(int(n), int(k))
            blocks.append(current)
        elif line.startswith("ok ") or line.startswith("failed "):
            word, n = line.split(" ")
            if current is None or int(n) != current.number or not current.complete:
                raise ValueError("trace: outcome %r out of place" % line)
            current.outcome = word
        else:
            key, kind, value = line.split("\t")
            if current is None or current.complete:
                raise ValueError("trace: key line %r outside a block" % line)
            current.writes[unescape(key)] = typed(kind, value)
    return blocks


def read_store(data_dir, scratch):
    """integrity_check and every row, from a copy (so the game's next start still finds
    the files exactly as the kill left them)."""
    if os.path.exists(scratch):
        shutil.rmtree(scratch)
    os.makedirs(scratch)
    src = os.path.join(data_dir, "progress.db")
    if not os.path.exists(src):
        return "ok", {}
    for suffix in ("", "-wal", "-shm", "-journal"):
        if os.path.exists(src + suffix):
            shutil.copyfile(src + suffix, os.path.join(scratch, "progress.db" + suffix))
    db = sqlite3.connect(os.path.join(scratch, "progress.db"))
    try:
        check = "\n".join(r[0] for r in db.execute("PRAGMA integrity_check"))
        rows = {}
        have_table = db.execute(
            "SELECT 1 FROM sqlite_schema WHERE type='table' AND name='saved'"
        ).fetchone()
        if have_table:
            for key, kind, value in db.execute("SELECT key, typeof(value), value FROM saved"):
                kinds = {"integer": "int", "real": "float", "text": "string"}
                rows[key] = (kinds.get(kind, kind), value)
        return check, rows
    finally:
        db.close()


def script_text(state, run, loops, topups):
    """One run's script: races, end screens and garage visits, from the stored state."""
    coins = state.get("coins", ("int", 0))[1]
    owned = {q for q, _ in QUADS if state.get(q, ("int", 0))[1] != 0}
    lines = ["set onlyone int 2", "set gameplaystart int 1"]
    unowned = [(i + 1, q, p) for i, (q, p) in enumerate(QUADS) if q not in owned]
    if unowned and coins < unowned[0][2] and run % TOP_UP_EVERY == 0:
        lines.append("set coins int %d" % (coins + TOP_UP))
        topups.append(TOP_UP)
    for _ in range(loops):
        lines += [
            "set LevelNumber int 1",
            "autopilot on",
            "load Race",
            "wait until active WinTxt true 150",
            "wait 5.5",
            "click MenuBtn",
            "wait 0.5",
            "click OpenGarage",
        ]
        # Each quad is offered at most once a run: a quad bought earlier in the run
        # shows no buy button any more.
        if unowned:
            index, _, _ = unowned.pop(0)
            lines += ["click NextQuad"] * index + ["click BuyBtn"]
        lines += ["wait 0.3", "click GarageScr/Back", "wait 0.3"]
    return "\n".join(lines) + "\n"


def shown(state):
    return ", ".join("%s=%r" % (k, v[1]) for k, v in sorted(state.items()))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("mudline")
    ap.add_argument("--kills", type=int, default=50)
    ap.add_argument("--seed", type=int, default=None)
    ap.add_argument("--seconds", type=float, default=14.0)
    ap.add_argument("--loops", type=int, default=3)
    args = ap.parse_args()
    seed = args.seed if args.seed is not None else random.SystemRandom().randrange(1 << 31)
    rng = random.Random(seed)
    print("seed %d, %d kills, kill times uniform over 0.2..%.1f s" % (seed, args.kills, args.seconds))
    sys.stdout.flush()

    work = tempfile.mkdtemp(prefix="mud_kill_")
    env = dict(os.environ)
    for var in ("XDG_DATA_HOME", "XDG_STATE_HOME", "DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"):
        env.pop(var, None)
    env["HOME"] = os.path.join(work, "home")
    env["TMPDIR"] = os.path.join(work, "tmp")
    os.makedirs(env["HOME"])
    os.makedirs(env["TMPDIR"])
    data = os.path.join(work, "data")

    failures = []
    state = {}  # what the store holds, as last verified
    written = {}  # every value the trace shows for each key, over all runs
    kills = 0
    in_commit = 0
    finished = 0
    lost = 0
    mismatches = 0
    failed_blocks = 0
    topups = []
    started = time.monotonic()

    def fail(run, message):
        failures.append("run %d: %s" % (run, message))
        print("FAIL: run %d: %s" % (run, message))

    # A run that ends before its kill time still checks the store, but does not count
    # as a kill: runs go on until the kills are all made (or three times as many runs).
    run = 0
    while kills < args.kills and run < 3 * args.kills:
        run += 1
        script = os.path.join(work, "run%d.mud" % run)
        trace = os.path.join(work, "run%d.trace" % run)
        err = os.path.join(work, "run%d.err" % run)
        with open(script, "w") as f:
            f.write(script_text(state, run, args.loops, topups))
        at = rng.uniform(0.2, args.seconds)
        cmd = [args.mudline, "--headless", "--data-dir", data, "--script", script,
               "--commit-trace", trace]
        with open(err, "wb") as e:
            run_started = time.monotonic()
            proc = subprocess.Popen(cmd, env=env, stdout=e, stderr=subprocess.STDOUT)
            try:
                rc = proc.wait(timeout=at)
                finished += 1
                # A faster build ends its runs sooner: later kill times stay inside them.
                lasted = time.monotonic() - run_started
                if rc == 0 and 0.9 * lasted < args.seconds:
                    args.seconds = max(0.5, 0.9 * lasted)
                    print("runs last %.1f s here: kill times now over 0.2..%.1f s" % (
                        lasted, args.seconds))
                if rc != 0:
                    fail(run, "exited with status %d before the kill (see %s)" % (rc, err))
            except subprocess.TimeoutExpired:
                proc.send_signal(signal.SIGKILL)
                proc.wait()
                kills += 1
        with open(err, "rb") as e:
            log = e.read().decode("utf-8", errors="replace")
        if "Sanitizer" in log or "runtime error:" in log:
            fail(run, "sanitizer report in " + err)
        if "could not be read" in log:
            fail(run, "the store was reported damaged at start-up")
        aside = [n for n in os.listdir(data) if ".damaged-" in n] if os.path.isdir(data) else []
        if aside:
            fail(run, "moved aside as damaged: " + ", ".join(aside))

        try:
            blocks = read_trace(trace)
        except ValueError as exc:
            fail(run, str(exc))
            continue
        expected = dict(state)
        pending = None
        for b in blocks:
            for k, v in b.writes.items():
                written.setdefault(k, []).append(v)
            if b.outcome == "ok":
                expected.update(b.writes)
            elif b.outcome == "failed":
                failed_blocks += 1
            elif b.complete:
                pending = b  # killed between its start and its end
            # A block cut short was never begun: its transaction had not started.
        with_pending = dict(expected)
        if pending:
            with_pending.update(pending.writes)
            in_commit += 1

        check, disk = read_store(data, os.path.join(work, "scratch"))
        if check != "ok":
            fail(run, "integrity_check: " + check)
        for key, value in disk.items():
            if value not in written.get(key, []) and state.get(key) != value:
                fail(run, "%s=%r on disk was never written" % (key, value[1]))
        if disk == expected or disk == with_pending:
            pass
        else:
            mismatches += 1
            for key in sorted(set(expected) | set(disk)):
                want = {expected.get(key), with_pending.get(key)}
                if disk.get(key) not in want:
                    if key in expected and disk.get(key) != expected[key]:
                        lost += 1
                    fail(run, "%s on disk %r, committed %r%s" % (
                        key, disk.get(key), expected.get(key),
                        ", pending %r" % (pending.writes.get(key),) if pending else ""))
        if disk.get("coins") not in (expected.get("coins"), with_pending.get("coins")):
            fail(run, "coins on disk %r, last committed %r" % (disk.get("coins"), expected.get("coins")))
        state = disk
        print("run %2d  %-8s at %5.2f s  blocks %4d%s  coins %s" % (
            run, "killed" if proc.returncode < 0 else "finished", at, len(blocks),
            "  (inside commit %d)" % pending.number if pending else "",
            state.get("coins", ("int", 0))[1]))
        sys.stdout.flush()

    wall = time.monotonic() - started
    if kills < args.kills:
        failures.append("only %d of %d runs were killed before they ended" % (kills, args.kills))
    bought = sum(1 for q, _ in QUADS if state.get(q, ("int", 0))[1] != 0)
    coins = state.get("coins", ("int", 0))[1]
    spent = sum(p for q, p in QUADS if state.get(q, ("int", 0))[1] != 0)
    print("kills %d/%d (%d runs ended on their own), %d killed inside a commit" % (
        kills, args.kills, finished, in_commit))
    print("lost values %d, mismatches %d, failed commits %d" % (lost, mismatches, failed_blocks))
    print("quads bought %d, coins now %d; from play %d, handed by the script %d" % (
        bought, coins, coins + spent - sum(topups), sum(topups)))
    print("wall time %.1f s, seed %d" % (wall, seed))
    if failures:
        print("%d check(s) failed; files kept in %s" % (len(failures), work))
        return 1
    shutil.rmtree(work)
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
