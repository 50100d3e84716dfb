"""Running, timing and memory figures for the benchmark rows, the corpus they
run on and the table they fill (bench/run_bench.py)."""

import argparse
import datetime
import hashlib
import os
import pathlib
import platform
import re
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
GENERATOR = ROOT / "tools" / "generate_closings.py"


# --- running and measuring ------------------------------------------------------------

def run(command, **kwargs):
    return subprocess.run(command, check=True, **kwargs)


def measure(command, runs, prepare=None, stdout=subprocess.DEVNULL):
    """Median processor time (user + system, s) and median peak resident
    memory (bytes) of `command` over `runs` runs; `prepare` runs untimed
    before each. Processor time rather than wall-clock time: on a shared
    machine the wall clock also counts the waits for a free core."""
    seconds, peaks = [], []
    with tempfile.NamedTemporaryFile("r", suffix=".time") as report:
        for _ in range(runs):
            if prepare:
                prepare()
            before = resource.getrusage(resource.RUSAGE_CHILDREN)
            result = subprocess.run(["/usr/bin/time", "-v", "-o", report.name, *map(str, command)],
                                    stdout=stdout, stderr=subprocess.PIPE)
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
            seconds.append(max(after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime,
                               1e-4))
            if result.returncode != 0:
                sys.exit(f"failed ({result.returncode}): {' '.join(map(str, command))[:300]}\n"
                         f"{result.stderr.decode(errors='replace')[-2000:]}")
            report.seek(0)
            peak = re.search(r"Maximum resident set size \(kbytes\): (\d+)", report.read())
            peaks.append(int(peak.group(1)) * 1024)
    return statistics.median(seconds), statistics.median(peaks)


def measure_in_turns(specs, runs):
    """`measure` for several (command, prepare) pairs, one run of each in
    turn: a ratio of two of them sees one machine, however its speed drifts
    between the runs. Gives (processor time, peak memory) per pair."""
    rounds = [[measure(command, 1, prepare) for command, prepare in specs] for _ in range(runs)]
    return [(statistics.median(r[k][0] for r in rounds), statistics.median(r[k][1] for r in rounds))
            for k in range(len(specs))]


def wall_time(command, prepare=None):
    """Wall-clock time (s) of one run of `command`: the only clock on which
    work spread over several cores shows its gain. A list of commands runs
    them all at once, timed until the last one ends."""
    together = command if command and isinstance(command[0], list) else [command]
    if prepare:
        prepare()
    start = time.perf_counter()
    started = [subprocess.Popen(list(map(str, c)), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
               for c in together]
    errors = [p.communicate()[1] for p in started]
    seconds = time.perf_counter() - start
    for c, p, err in zip(together, started, errors):
        if p.returncode != 0:
            sys.exit(f"failed ({p.returncode}): {' '.join(map(str, c))[:300]}\n"
                     f"{err.decode(errors='replace')[-2000:]}")
    return seconds


def measure_wall_interleaved(commands, runs, prepare=None):
    """Median wall-clock time (s) of each command, run in turns (one run of
    each, then the next round): figures compared with each other see the
    same machine, however its speed drifts during the rows."""
    seconds = [[] for _ in commands]
    for _ in range(runs):
        for k, command in enumerate(commands):
            seconds[k].append(wall_time(command, prepare))
    return [statistics.median(s) for s in seconds]


def on_one_core(command):
    """`command` kept on the first core this process may use. A single-core
    figure and its reference then run on the same core: on a shared virtual
    machine one core can be a third slower than the other for minutes, and
    the scheduler's choice would end up in their ratio."""
    return ["taskset", "-c", str(min(os.sched_getaffinity(0))), *command]


def size_of(paths):
    return sum(p.stat().st_size for p in paths)


def folder_size(folder):
    return size_of(p for p in folder.rglob("*") if p.is_file())


def mb(n):
    return n / 1e6


# --- corpus -----------------------------------------------------------------------------

def generator_stamp(arguments):
    digest = hashlib.sha256()
    for source in (GENERATOR, ROOT / "tools" / "assets" / "make_examples.py"):
        digest.update(source.read_bytes())
    digest.update(" ".join(arguments).encode())
    return digest.hexdigest()


def generated(folder, closings, receipts, **extra):
    """The closings of one generator call, generated again only when the
    generator or the arguments changed."""
    arguments = ["--closings", str(closings), "--receipts", str(receipts)]
    for key, value in extra.items():
        arguments += [f"--{key.replace('_', '-')}", str(value)]
    stamp = folder / ".stamp"
    expected = generator_stamp(arguments)
    if not (stamp.exists() and stamp.read_text() == expected):
        shutil.rmtree(folder, ignore_errors=True)
        print(f"generating {closings} closing(s) of {receipts} transactions into {folder} ...",
              file=sys.stderr, flush=True)
        run([sys.executable, str(GENERATOR), *arguments, str(folder)], stdout=subprocess.DEVNULL)
        stamp.write_text(expected)
    return sorted(folder.glob("json_Z*.json"))


def break_like_a_register(source, target):
    """A broken file of the kind the repair mends: a comma after the closing
    bracket of the last element of a list (`}` becomes `},` before `]`),
    at every list of objects. Gives the number of lines broken."""
    lines = source.read_bytes().split(b"\n")
    broken = 0
    for i in range(len(lines) - 1):
        if lines[i].strip() == b"}" and lines[i + 1].strip() in (b"]", b"],"):
            lines[i] += b","
            broken += 1
    target.write_bytes(b"\n".join(lines))
    return broken


# --- the rows -----------------------------------------------------------------------------

class Table:
    def __init__(self):
        self.rows = []
        self.notes = []
        self.faults = []  # wrong results, not slow ones: the suite then ends with status 1

    def add(self, measure, data, ours, reference, ratio, target, met):
        verdict = "—" if met is None else ("met" if met else "**missed**")
        self.rows.append((measure, data, ours, reference, ratio, target, verdict))

    def markdown(self):
        head = ("Measure", "Input", "Ours", "Reference", "Ratio", "Target", "Verdict")
        lines = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
        lines += ["| " + " | ".join(row) + " |" for row in self.rows]
        return "\n".join(lines + [""] + [f"- {n}" for n in self.notes])
