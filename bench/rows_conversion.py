"""The rows of the conversion: the decode, the closing check, the conversion
on one core and on all of them, the whole job, the report and the filtered
export (bench/run_bench.py)."""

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

from measuring import *  # noqa: F401,F403  (the helpers every row uses)
from measuring import ROOT, GENERATOR  # noqa: F401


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
