#!/usr/bin/env python3
"""The benchmark suite behind bench/run.sh: generates its corpus, measures
every row against a reference taken in the same run on the same files, and
prints one Markdown table.

    python3 bench/run_bench.py [--quick] [--results FILE] [--build DIR]

Each time and memory figure is the median of several runs. Generated closings
and the converted set of the audit row are kept in BUILD/corpus and reused
while the generator and the sizes stay the same (the generator is
deterministic, so the files would be the same bytes).
"""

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

# Sizes: the full suite measures a busy register (a million transactions for
# the audit, a 100 MB file for the repair); --quick keeps every row on files a
# tenth of that size; --tiny only proves that the script still runs (CI).
SIZES = {
    "full": dict(receipts=2000, series=500, convert=100, year=365, decode=10, fixer_receipts=28000,
                 blank_lines=100_000_000, runs=3, tse_checks=20000,
                 export_messages=200_000, export_signed=2000,
                 hostile_line=2_000_000_000, hostile_fields=100_000_000),
    "quick": dict(receipts=200, series=100, convert=100, year=100, decode=10, fixer_receipts=2800,
                  blank_lines=10_000_000, runs=3, tse_checks=4000,
                  export_messages=50_000, export_signed=500,
                  hostile_line=200_000_000, hostile_fields=10_000_000),
    "tiny": dict(receipts=10, series=10, convert=10, year=10, decode=3, fixer_receipts=100,
                 blank_lines=100_000, runs=1, tse_checks=200,
                 export_messages=2000, export_signed=50),
}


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


def decode_row(table, bin_dir, files):
    out = run([bin_dir / "json_decode_bench", *files], capture_output=True, text=True).stdout
    bare = float(re.search(r"simdjson DOM parse:\s+([\d.]+)", out).group(1))
    ours = float(re.search(r"decode into our document:\s+([\d.]+)", out).group(1))
    ratio = bare / ours
    table.add("JSON decode into our document (in memory, median of 7)",
              f"{len(files)} files, {mb(size_of(files)):.1f} MB",
              f"{ours:.0f} MB/s", f"simdjson DOM {bare:.0f} MB/s",
              f"cost ×{ratio:.2f}", "cost ≤ ×2", ratio <= 2.0)


def closing_check_row(table, bin_dir, files):
    out = run([bin_dir / "closing_check_bench", *files], capture_output=True, text=True).stdout
    per_recalculation = float(re.search(r"one walk per recalculation:\s+([\d.]+)", out).group(1))
    single = float(re.search(r"one walk:\s+([\d.]+)", out).group(1))
    ratio = single / per_recalculation
    table.add("Check of the closing totals, one walk over the transactions (in memory, median of 7)",
              f"{len(files)} files, {mb(size_of(files)):.1f} MB",
              f"{single:.2f} ms", f"one walk per recalculation {per_recalculation:.2f} ms",
              f"time ×{ratio:.2f}", "time ≤ ×0.7", ratio <= 0.7)


def conversion_rows(table, bin_dir, work, files, one_file, runs):
    data = size_of(files)
    out = work / "convert"
    clear = lambda: shutil.rmtree(out, ignore_errors=True)  # noqa: E731
    convert = on_one_core([bin_dir / "parser_console", "-j", "1", "-o", out, *files])
    python_load = [sys.executable, "-c",
                   "import json, sys\nfor f in sys.argv[1:]:\n    with open(f, 'rb') as h: json.load(h)", *files]
    (t_conv, peak_many), (t_bare, _), (t_py, _) = measure_in_turns(
        [(convert, clear), (on_one_core([bin_dir / "bare_parse_bench", *files]), None),
         (on_one_core(python_load), None)], runs)
    # the log of the last run shows whether the generated closings convert cleanly
    with open(work / "convert.out", "wb") as console:
        clear()
        run(convert, stdout=console, stderr=subprocess.STDOUT)
    warnings = sum(1 for line in (work / "convert.out").read_text(errors="replace").splitlines()
                   if "WARNING" in line or "ERROR" in line)
    out_one = work / "convert-one"
    _, peak_one = measure([bin_dir / "parser_console", "-j", "1", "-o", out_one, one_file], runs,
                          prepare=lambda: shutil.rmtree(out_one, ignore_errors=True))
    speed = lambda t: f"{mb(data) / t:.0f} MB/s"  # noqa: E731
    label = f"{len(files)} files, {mb(data):.1f} MB"
    table.add("Conversion, `parser_console` end to end", label, speed(t_conv),
              f"simdjson bare parse {speed(t_bare)}", f"time ×{t_conv / t_bare:.2f}",
              "time ≤ ×3", t_conv <= 3 * t_bare)
    table.add("Conversion, `parser_console` end to end", label, speed(t_conv),
              f"Python `json.load` {speed(t_py)}", f"time ×{t_conv / t_py:.2f}",
              "time ≤ ×0.2", t_conv <= 0.2 * t_py)
    table.add(f"Peak memory: {len(files)} files against 1 file", label,
              f"{mb(peak_many):.0f} MB", f"1 file: {mb(peak_one):.0f} MB",
              f"×{peak_many / peak_one:.2f}", "≤ ×1.10", peak_many <= 1.10 * peak_one)
    largest = max(p.stat().st_size for p in files)
    bound = 4 * largest + 50e6
    table.add("Peak memory against the largest file", f"largest {mb(largest):.1f} MB",
              f"{mb(peak_many):.0f} MB", f"4 × file + 50 MB = {mb(bound):.0f} MB",
              f"×{peak_many / bound:.2f}", "≤ ×1", peak_many <= bound)
    parallel_rows(table, bin_dir, files, out, clear, peak_one, max(runs, 7))
    table.notes.append(f"Conversion console output of the generated closings: {warnings} "
                       "WARNING/ERROR line(s).")
    if warnings:
        table.faults.append(f"the generated closings convert with warnings (see {work / 'convert.out'})")
    return out / "CSVs"


def parallel_rows(table, bin_dir, files, out, clear, peak_one, runs):
    """The conversion on one core and on all of them, on the wall clock
    against the bare single-core parse of the same files; beside them, what
    the machine itself allows: separate single-core runs on a share of the
    files each, all at once. There are never more shares than files (a share
    without a file is no run) nor than cores; a row that cannot be measured
    at this size says why in its cells instead of failing the suite."""
    cores = len(os.sched_getaffinity(0))
    label = f"{len(files)} files, {mb(size_of(files)):.1f} MB"
    convert = lambda jobs, folder, part: [bin_dir / "parser_console", "-j", str(jobs), "-o", folder, *part]  # noqa: E731
    share_count = min(cores, len(files))
    shares = [convert(1, out / f"share-{k + 1}", files[k::share_count]) for k in range(share_count)]
    # The scaling curve between one core and all of them, capped like the shares.
    curve = [j for j in (2, 4, 8) if j < cores and j <= len(files)]
    commands = [on_one_core([bin_dir / "bare_parse_bench", *files]), on_one_core(convert(1, out, files)),
                convert(cores, out, files), *(convert(j, out, files) for j in curve)]
    if share_count > 1:
        commands.append(shares)
    t_bare, t_one, t_all, *t_rest = measure_wall_interleaved(commands, runs, prepare=clear)
    t_curve, t_shares = t_rest[:len(curve)], t_rest[len(curve):]
    _, peak_all = measure(convert(cores, out, files), 1, prepare=clear)
    not_here = f"— ({len(files)} files, {cores} {'core' if cores == 1 else 'cores'})"
    table.add("Conversion `-j 1`, wall clock", label, f"{t_one:.2f} s", f"simdjson bare parse {t_bare:.2f} s",
              f"time ×{t_one / t_bare:.2f}", "time ≤ ×3.4", t_one <= 3.4 * t_bare)
    for jobs, t in zip(curve, t_curve):
        table.add(f"Conversion `-j {jobs}`, wall clock", label, f"{t:.2f} s", f"simdjson bare parse {t_bare:.2f} s",
                  f"time ×{t / t_bare:.2f}", "—", None)
    if cores > 1:
        table.add(f"Conversion `-j {cores}`, wall clock", label, f"{t_all:.2f} s",
                  f"simdjson bare parse {t_bare:.2f} s", f"time ×{t_all / t_bare:.2f}", "time ≤ ×2", t_all <= 2 * t_bare)
    else:
        table.add("Conversion on every core, wall clock", label, not_here, "—", "—", "time ≤ ×2", None)
    if cores > 1:
        table.add(f"Speed-up of `-j {cores}` over `-j 1`", label, f"{t_one / t_all:.2f}", "—",
                  f"×{t_one / t_all:.2f}", "≥ ×1.7", t_one / t_all >= 1.7)
    else:
        table.add("Speed-up over `-j 1`", label, not_here, "—", "—", "≥ ×1.7", None)
    title = (f"Speed-up the machine allows: {share_count} separate `-j 1` runs on 1/{share_count} of the files "
             "each, at once")
    if t_shares:
        table.add(title, label, f"{t_shares[0]:.2f} s", f"`-j {cores}` {t_all:.2f} s",
                  f"speed-up ×{t_one / t_shares[0]:.2f}", "—", None)
    else:
        table.add("Speed-up the machine allows: separate `-j 1` runs at once", label, not_here, "—", "—", "—", None)
    bound = (cores + 2) * peak_one
    table.add(f"Peak memory `-j {cores}` against 1 file", label, f"{mb(peak_all):.0f} MB",
              f"({cores} + 2) × 1 file = {mb(bound):.0f} MB", f"×{peak_all / bound:.2f}", "≤ ×1", peak_all <= bound)
    table.notes.append(f"Wall-clock rows: median of {runs} runs, taken in turns; load average before them "
                       f"{os.getloadavg()[0]:.2f} on {cores} cores. The bare parse and `-j 1` (here and in the "
                       "end-to-end rows) run on one and the same core.")


def scaling_rows(table, bin_dir, work, files, runs):
    """The conversion at -j 1, 2, 4, 8 and every usable core (never more
    threads than cores or files), each on the wall clock in turns with the
    bare single-core parse of the same files: where more threads stop
    paying, and whether one ever costs time."""
    cores = len(os.sched_getaffinity(0))
    counts = sorted({j for j in (1, 2, 4, 8, cores) if j <= min(cores, len(files))})
    out = work / "scaling"
    clear = lambda: shutil.rmtree(out, ignore_errors=True)  # noqa: E731
    commands = [on_one_core([bin_dir / "bare_parse_bench", *files])]
    commands += [[bin_dir / "parser_console", "-j", str(j), "-o", out, *files] for j in counts]
    t_bare, *times = measure_wall_interleaved(commands, runs, prepare=clear)
    clear()
    label = f"{len(files)} files, {mb(size_of(files)):.1f} MB"
    best = min(times)
    for j, t in zip(counts, times):
        fewer = [u for k, u in zip(counts, times) if k < j]
        slower = fewer and t > 1.05 * min(fewer)
        table.add(f"Scaling: conversion `-j {j}`, wall clock", label, f"{t:.2f} s",
                  f"simdjson bare parse {t_bare:.2f} s", f"time ×{t / t_bare:.2f}, ×{t / best:.2f} of the best",
                  "never 5 % slower than with fewer threads", not slower)
    table.notes.append(f"Scaling rows: median of {runs} wall-clock runs in turns, load average before them "
                       f"{os.getloadavg()[0]:.2f} on {cores} usable cores; on a shared machine indicative only.")


def whole_job_rows(table, bin_dir, work, files, runs):
    """The whole job on every core: the conversion with `--report --validate
    --verify-tse`, and the TSE check alone on closings that carry no
    signature (nothing to verify), each against the conversion alone, on
    the wall clock in turns."""
    cores = len(os.sched_getaffinity(0))
    out = work / "whole-job"
    clear = lambda: shutil.rmtree(out, ignore_errors=True)  # noqa: E731
    convert = [bin_dir / "parser_console", "-o", out, *files]
    t_plain, t_tse, t_job = measure_wall_interleaved(
        [convert, [*convert, "--verify-tse"], [*convert, "--report", "--validate", "--verify-tse"]], runs, prepare=clear)
    (cpu_plain, _), (cpu_tse, _) = measure_in_turns([(convert, clear), ([*convert, "--verify-tse"], clear)], runs)
    clear()
    label = f"{len(files)} files, {mb(size_of(files)):.1f} MB"
    table.add(f"TSE check with nothing to verify (`--verify-tse`, unsigned closings), {cores} cores, wall clock",
              label, f"+{t_tse - t_plain:.2f} s, processor +{cpu_tse - cpu_plain:.2f} s",
              f"conversion alone {t_plain:.2f} s, processor {cpu_plain:.2f} s",
              f"×{(t_tse - t_plain) / t_plain:.2f} of the conversion", "extra ≤ ×1 of the conversion",
              t_tse - t_plain <= t_plain)
    table.add(f"Whole job `--report --validate --verify-tse`, {cores} cores, wall clock", label, f"{t_job:.2f} s",
              f"conversion alone {t_plain:.2f} s", f"time ×{t_job / t_plain:.2f}",
              "≤ 2 s (365 × 2,000 receipts)" if len(files) >= 365 else "—",
              t_job <= 2.0 if len(files) >= 365 else None)


def report_row(table, bin_dir, work, files, runs):
    """The conversion with the export report against the same conversion
    without it: gathering the facts, hashing the set and writing the page."""
    label = f"{len(files)} files, {mb(size_of(files)):.1f} MB"
    out = work / "report"
    clear = lambda: shutil.rmtree(out, ignore_errors=True)  # noqa: E731
    convert = on_one_core([bin_dir / "parser_console", "-j", "1", "-o", out, *files])
    (t_plain, _), (t_report, _) = measure_in_turns([(convert, clear), ([*convert, "--report"], clear)], runs)
    page = out / "Bericht.html"
    size = page.stat().st_size if page.exists() else 0
    table.add("Conversion with `--report` against without", label,
              f"{t_report:.2f} s, page {size / 1e3:.0f} kB", f"without {t_plain:.2f} s",
              f"time ×{t_report / t_plain:.2f}", "time ≤ ×1.10", t_report <= 1.10 * t_plain)
    if not size:
        table.faults.append(f"--report wrote no {page}")
    # The page must carry the SHA-256 of every input and every file of the
    # set; at the processor's own digest speed that alone is this much.
    digested = size_of(files) + folder_size(out / "CSVs") + folder_size(out / "Dokumente")
    t_digest = digested / openssl_sha256_rate()
    table.add("of which SHA-256 of inputs and set at the processor's digest speed", label,
              f"{mb(digested):.0f} MB, {t_digest:.2f} s", "`openssl speed -evp sha256`",
              f"time ×{1 + t_digest / t_plain:.2f}", "—", None)


def openssl_sha256_rate():
    """Bytes per second of `openssl speed` for SHA-256 in 64 KiB blocks on one core."""
    out = run(["openssl", "speed", "-seconds", "1", "-bytes", "65536", "-evp", "sha256"],
              capture_output=True, text=True).stdout
    return float(out.strip().splitlines()[-1].split()[-1].rstrip("k")) * 1000


def filter_row(table, bin_dir, work, csv_set, z_from, z_to, runs):
    data = size_of(csv_set.glob("*.csv"))
    target = work / "filtered"
    clear = lambda: shutil.rmtree(target, ignore_errors=True)  # noqa: E731
    target_made = lambda: (clear(), target.mkdir())  # noqa: E731
    (t_copy, _), (t_filter, _) = measure_in_turns(
        [(on_one_core(["cp", "-r", csv_set, target]), clear),
         (on_one_core([bin_dir / "sub_parser_bench", csv_set, target, z_from, z_to]), target_made)], runs)
    clear()
    table.add(f"Filtered export `run_sub_parser` (Z {z_from}–{z_to}, every row)",
              f"CSV set {mb(data):.1f} MB", f"{mb(data) / t_filter:.0f} MB/s",
              f"`cp -r` {mb(data) / t_copy:.0f} MB/s", f"speed ×{t_copy / t_filter:.2f}",
              "speed ≥ ×0.25", t_copy / t_filter >= 0.25)


def audit_row(table, bin_dir, work, files, runs):
    stamp = work / "audit.stamp"
    expected = hashlib.sha256("\n".join(str(p) for p in files).encode()
                              + (bin_dir / "parser_console").read_bytes()).hexdigest()
    csv_set = work / "audit" / "CSVs"
    if not (stamp.exists() and stamp.read_text() == expected):
        print(f"converting {len(files)} closings for the audit row ...", file=sys.stderr, flush=True)
        shutil.rmtree(work / "audit", ignore_errors=True)
        run([bin_dir / "parser_console", "-o", work / "audit", *files], stdout=subprocess.DEVNULL)
        stamp.write_text(expected)
    with open(csv_set / "transactions.csv", "rb") as f:
        transactions = sum(1 for _ in f) - 1
    t_audit, peak = measure([bin_dir / "fiscal_audit_bench", csv_set], runs)
    table.add("Fiscal-audit report", f"{transactions:,} transactions, CSV set "
              f"{mb(size_of(csv_set.glob('*.csv'))):.0f} MB",
              f"{t_audit:.2f} s, {mb(peak):.0f} MB", "—", "—", "memory < 1 GB", peak < 1e9)
    return csv_set, transactions


def validation_row(table, bin_dir, work, csv_set, transactions, runs):
    """`parser_console --validate-set` on the audit row's set against `cp -r`
    of the same set; its report goes beside the set, in the audit folder."""
    data = size_of(csv_set.glob("*.csv"))
    target = work / "validation-copy"
    clear = lambda: shutil.rmtree(target, ignore_errors=True)  # noqa: E731
    # The validation checks tables on every core: only the wall clock shows
    # how long it takes, taken in turns with the copy.
    t_copy, t_check = measure_wall_interleaved(
        [["cp", "-r", csv_set, target], [bin_dir / "parser_console", "--validate-set", csv_set]],
        max(runs, 5), prepare=clear)
    clear()
    _, peak = measure([bin_dir / "parser_console", "--validate-set", csv_set], 1)
    report = (csv_set.parent / "_Validierung.log").read_text(encoding="utf-8")
    table.add("Validation `parser_console --validate-set`, wall clock",
              f"{transactions:,} transactions, CSV set {mb(data):.0f} MB",
              f"{mb(data) / t_check:.0f} MB/s, {mb(peak):.0f} MB",
              f"`cp -r` {mb(data) / t_copy:.0f} MB/s", f"speed ×{t_copy / t_check:.2f}",
              "speed ≥ ×0.25, memory < 1 GB", t_copy / t_check >= 0.25 and peak < 1e9)
    if "Export entspricht index.xml" not in report:
        table.faults.append(f"the converter's own set has validation errors ({csv_set.parent / '_Validierung.log'})")


def validation_scaling_rows(table, bin_dir, csv_set, runs):
    """`--validate-set` at -j 1, 2, 4 and 8, each pinned with taskset to as
    many cores as it has threads, in turns: the wall clock against -j 1 on
    one core (target ×0.8 N), and the processor time of -j 1 on one core,
    which the rules of a set cost. A thread count above the cores this
    process may use says so in its row."""
    cores = sorted(os.sched_getaffinity(0))
    label = f"CSV set {mb(size_of(csv_set.glob('*.csv'))):.0f} MB"
    check = lambda jobs: ["taskset", "-c", ",".join(map(str, cores[:jobs])),  # noqa: E731
                          bin_dir / "parser_console", "--validate-set", csv_set, "-j", str(jobs)]
    counts = [jobs for jobs in (1, 2, 4, 8) if jobs <= len(cores)]
    times = dict(zip(counts, measure_wall_interleaved([check(jobs) for jobs in counts], max(runs, 5))))
    t_cpu, _ = measure(check(1), max(runs, 5))
    table.add("Validation `--validate-set -j 1` on one core", label,
              f"{t_cpu:.2f} s processor, {times[1]:.2f} s wall", "—", "—", "—", None)
    for jobs in (2, 4, 8):
        title = f"Validation `-j {jobs}` on {jobs} cores against `-j 1` on one, wall clock"
        if jobs not in times:
            table.add(title, label, f"— ({len(cores)} {'core' if len(cores) == 1 else 'cores'})", "—", "—",
                      f"speed ≥ ×{0.8 * jobs:.1f}", None)
            continue
        speed = times[1] / times[jobs]
        table.add(title, label, f"{times[jobs]:.2f} s", f"`-j 1` {times[1]:.2f} s", f"speed ×{speed:.2f}",
                  f"speed ≥ ×{0.8 * jobs:.1f}", speed >= 0.8 * jobs)
    table.notes.append(f"Validation scaling rows: median wall clock of {max(runs, 5)} runs in turns, each run "
                       f"pinned to its first cores; load average before them {os.getloadavg()[0]:.2f}.")


def validation_memory_rows(table, bin_dir, work, audit_set, one_file, line_bytes, fields):
    """Peak memory of `--validate-set` at every -j on the audit row's set, on
    a set with one line of `line_bytes` bytes and on one with a record of
    `fields` fields: the validation holds a bounded part of any record."""
    hostile = work / "validation-hostile"
    if not (hostile / "line" / "CSVs").exists() or not (hostile / "fields" / "CSVs").exists():
        shutil.rmtree(hostile, ignore_errors=True)
        chunk = 1 << 26
        for name, byte, size in (("line", b"x", line_bytes), ("fields", b";", fields - 1)):
            run([bin_dir / "parser_console", "-o", hostile / name, one_file], stdout=subprocess.DEVNULL)
            with open(hostile / name / "CSVs" / "lines.csv", "ab") as f:
                for start in range(0, size, chunk):
                    f.write(byte * min(chunk, size - start))
                f.write(b"\r\n")
    cores = os.cpu_count() or 1
    jobs = sorted({1, 2, 4, cores})
    for label, folder in (("audit row's set", audit_set),
                          (f"a line of {line_bytes / 1e9:g} GB", hostile / "line" / "CSVs"),
                          (f"a record of {fields:.0e} fields", hostile / "fields" / "CSVs")):
        peaks = []
        for j in jobs:
            # A set with findings ends with status 1; the peak is what counts.
            command = ["sh", "-c", '"$0" "$@" >/dev/null; [ $? -le 1 ]', bin_dir / "parser_console", "-j", str(j),
                       "--validate-set", folder]
            peaks.append(measure(command, 1)[1])
        table.add("Peak memory `--validate-set`", f"{label}, -j {', '.join(map(str, jobs))}",
                  " / ".join(f"{mb(p):.0f}" for p in peaks) + " MB", "100 MB", f"×{max(peaks) / 100e6:.2f}",
                  "< 100 MB at every -j", max(peaks) < 100e6)


def fixer_row(table, bin_dir, work, original, runs):
    broken = work / "broken.json"
    faults = break_like_a_register(original, broken)
    repaired = work / "fixer" / "closing.json"

    def fresh_copy():
        shutil.rmtree(repaired.parent, ignore_errors=True)
        repaired.parent.mkdir()
        shutil.copyfile(broken, repaired)

    t_fix, peak = measure([bin_dir / "json_fixer", repaired], runs, prepare=fresh_copy)
    same = repaired.read_bytes() == original.read_bytes()
    t_bare, _ = measure([bin_dir / "bare_parse_bench", repaired], runs)
    table.add("`json_fixer` on a broken file", f"{mb(broken.stat().st_size):.1f} MB, "
              f"{faults:,} faults", f"{t_fix:.2f} s, {mb(peak):.0f} MB",
              f"bare parse of the repaired file {t_bare:.3f} s", f"time ×{t_fix / t_bare:.1f}",
              "—", None)
    table.notes.append("The repaired file is " + ("byte for byte the generated original."
                                                  if same else "**not** the generated original."))
    if not same:
        table.faults.append(f"json_fixer did not restore the generated file ({repaired})")


def fixer_blank_lines_row(table, bin_dir, work, blank_lines, runs):
    """Blank lines are the most lines a file can hold per byte: the peak of
    json_fixer on them shows what the repair costs per line. A small broken
    closing at the end makes it a file the repair mends (exit status 0)."""
    closing = b"{\n\t\"a\": [\n\t\t{\n\t\t},\n\t]\n}\n"
    source = work / "blank-lines.json"
    source.write_bytes(b"\n" * blank_lines + closing)
    repaired = work / "fixer-blank" / "blank-lines.json"

    def fresh_copy():
        shutil.rmtree(repaired.parent, ignore_errors=True)
        repaired.parent.mkdir()
        shutil.copyfile(source, repaired)

    t_fix, peak = measure([bin_dir / "json_fixer", repaired], runs, prepare=fresh_copy)
    size = source.stat().st_size
    bound = 3 * size + 50e6
    table.add("Peak memory: `json_fixer` on blank lines", f"{mb(size):.1f} MB, {blank_lines:,} blank lines",
              f"{t_fix:.2f} s, {mb(peak):.0f} MB", f"3 × file + 50 MB = {mb(bound):.0f} MB",
              f"×{peak / bound:.2f}", "≤ ×1", peak <= bound)
    if repaired.read_bytes() != b"\n" * blank_lines + closing.replace(b"},", b"}"):
        table.faults.append(f"json_fixer did not mend the closing after the blank lines ({repaired})")
    source.unlink()
# name in `openssl speed`, our curve, our algorithm
TSE_CURVES = [
    ("ecdsabrp384r1", "brainpoolP384r1", "ecdsa-plain-SHA384"),
    ("ecdsabrp512r1", "brainpoolP512r1", "ecsdsa-plain-SHA3-512"),
    ("ecdsap256", "prime256v1", "ecdsa-plain-SHA256"),
]


def openssl_verify_rate(name, seconds):
    """Verifications per second of `openssl speed` on one core."""
    out = run(["openssl", "speed", "-seconds", str(seconds), name], capture_output=True, text=True).stdout
    # "... 256 bits ecdsa (brainpoolP384r1)   0.0010s   0.0009s   1000.0   1100.0": sign/s, verify/s last
    row = [line for line in out.splitlines() if re.search(r"bits ecdsa", line)][-1]
    return float(row.split()[-1])


def tse_rows(table, bin_dir, checks, seconds):
    for speed_name, curve, algorithm in TSE_CURVES:
        out = run([bin_dir / "tse_verify_bench", curve, algorithm, str(checks)], capture_output=True,
                  text=True).stdout
        ours = float(re.search(r"checks per processor second:\s+([\d.]+)", out).group(1))
        threads = int(re.search(r"threads:\s+(\d+)", out).group(1))
        reference = openssl_verify_rate(speed_name, seconds)
        ratio = reference / ours
        table.add(f"TSE signature check, {algorithm} ({threads} threads)",
                  f"{checks:,} signed transactions, {curve}",
                  f"{ours:,.0f} checks/s per core", f"`openssl speed {speed_name}` {reference:,.0f} verify/s",
                  f"cost ×{ratio:.2f}", "cost ≤ ×1.10", ratio <= 1.10)


def tse_export_rows(table, bin_dir, work, messages, signed, runs):
    """The cross-check with a TSE's TAR export: reading and matching on one
    thread against a fixed rate, and with every signature checked against
    the EC verifications of the same messages alone (both in one run)."""
    rates = []
    for _ in range(runs):
        out = run([bin_dir / "tse_export_bench", "match", work, str(messages // 2)], capture_output=True,
                  text=True).stdout
        rates.append(float(re.search(r"messages per processor second:\s+([\d.]+)", out).group(1)))
    rate = statistics.median(rates)
    table.add("TSE export cross-check, reading and matching (1 thread)", f"{messages:,} log messages",
              f"{rate:,.0f} messages/s per core", "200,000 messages/s", f"×{rate / 200_000:.2f}", "≥ ×1",
              rate >= 200_000)
    ratios = []
    for _ in range(runs):
        out = run([bin_dir / "tse_export_bench", "verify", work, str(signed // 2)], capture_output=True,
                  text=True).stdout
        checked = float(re.search(r"with signature checks:\s+([\d.]+)", out).group(1))
        alone = float(re.search(r"verifications alone:\s+([\d.]+)", out).group(1))
        ratios.append(checked / alone)
    ratio = statistics.median(ratios)
    table.add("TSE export cross-check with signature checks", f"{signed:,} signed log messages, brainpoolP384r1",
              f"cost ×{ratio:.2f} of the verifications", "EC verifications alone", f"×{ratio:.2f}", "≤ ×1.10",
              ratio <= 1.10)


# --- machine and main ------------------------------------------------------------------------

def machine():
    cpu = platform.processor()
    try:
        with open("/proc/cpuinfo") as f:
            cpu = next(l.split(":", 1)[1].strip() for l in f if l.startswith("model name"))
    except (OSError, StopIteration):
        pass
    # The vector units decide which of simdjson's kernels parses, and so the
    # reference of every ratio against the bare parse.
    flags = []
    try:
        with open("/proc/cpuinfo") as f:
            present = next(l.split(":", 1)[1].split() for l in f if l.startswith("flags"))
        flags = [x for x in ("sse4_2", "avx", "avx2", "bmi2", "avx512f", "avx512bw", "avx512vbmi2") if x in present]
    except (OSError, StopIteration):
        pass
    memory = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES") / 2**30
    load = ", ".join(f"{x:.2f}" for x in os.getloadavg())
    compiler = subprocess.run(["c++", "--version"], capture_output=True, text=True).stdout.split("\n")[0]
    simdjson = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "libsimdjson-dev"],
                              capture_output=True, text=True).stdout or "?"
    return (f"{platform.system()} {platform.release()} {platform.machine()}, {cpu}, "
            f"{len(os.sched_getaffinity(0))} of {os.cpu_count()} cores usable, CPU flags {' '.join(flags) or '?'}, "
            f"{memory:.0f} GiB; load average {load}; {compiler}; "
            f"simdjson {simdjson}; Python {platform.python_version()}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    sizes = parser.add_mutually_exclusive_group()
    sizes.add_argument("--quick", action="store_true", help="a tenth of the full sizes")
    sizes.add_argument("--tiny", action="store_true", help="tiny files: checks the script only")
    parser.add_argument("--build", type=pathlib.Path, default=ROOT / "build-bench")
    parser.add_argument("--results", type=pathlib.Path, help="also write the table to this file")
    args = parser.parse_args()
    mode = "quick" if args.quick else "tiny" if args.tiny else "full"
    size = SIZES[mode]
    bin_dir = args.build / "bin"
    corpus = args.build / "corpus" / mode
    work = args.build / "bench-work" / mode
    work.mkdir(parents=True, exist_ok=True)
    started = time.time()

    series = generated(corpus / "series", size["series"], size["receipts"])
    convert_set = series[:size["convert"]]
    big = generated(corpus / "big", 1, size["fixer_receipts"], first_z=9001)[0]

    table = Table()
    decode_row(table, bin_dir, convert_set[:size["decode"]])
    closing_check_row(table, bin_dir, convert_set[:size["decode"]])
    csv_set = conversion_rows(table, bin_dir, work, convert_set, convert_set[0], size["runs"])
    report_row(table, bin_dir, work, convert_set, size["runs"])
    scaling_rows(table, bin_dir, work, convert_set, max(size["runs"], 5))
    whole_job_rows(table, bin_dir, work, series[:size["year"]], max(size["runs"], 3))
    filter_row(table, bin_dir, work, csv_set, "1", str(len(convert_set)), size["runs"])
    audit_set, transactions = audit_row(table, bin_dir, work, series, size["runs"])
    validation_row(table, bin_dir, work, audit_set, transactions, size["runs"])
    if mode != "tiny":
        validation_scaling_rows(table, bin_dir, audit_set, size["runs"])
        validation_memory_rows(table, bin_dir, work, audit_set, convert_set[0], size["hostile_line"],
                               size["hostile_fields"])
    fixer_row(table, bin_dir, work, big, size["runs"])
    fixer_blank_lines_row(table, bin_dir, work, size["blank_lines"], size["runs"])
    tse_rows(table, bin_dir, size["tse_checks"], 1 if mode == "tiny" else 5)
    tse_export_rows(table, bin_dir, work, size["export_messages"], size["export_signed"], size["runs"])
    table.notes.append(f"Times are medians of the processor time (user + system) of {size['runs']} "
                       "runs, each figure in turns with its reference; the decode row times in memory, median of 7 runs of the wall clock; the "
                       "check row the processor time of the checks alone, each closing decoded "
                       "right before it, median of 7 runs. "
                       "Memory is the median peak resident set of the same runs (`/usr/bin/time -v`); "
                       f"closings of {size['receipts']} transactions each "
                       f"(`tools/generate_closings.py`, seed 1); suite took "
                       f"{time.time() - started:.0f} s.")

    command = "bench/run.sh" + ("" if mode == "full" else f" --{mode}")
    text = (f"Benchmarks ({mode}), {datetime.date.today().isoformat()}, `{command}`\n\n"
            f"Machine: {machine()}\n\n{table.markdown()}\n")
    print(text)
    if args.results:
        args.results.write_text(f"# Benchmark results\n\n{text}")
    for fault in table.faults:
        print(f"FAULT: {fault}", file=sys.stderr)
    return 1 if table.faults else 0


if __name__ == "__main__":
    sys.exit(main())
