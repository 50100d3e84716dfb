"""The rows of the checks on a finished set: the audit report, the
validation, the repair tool and the TSE checks (bench/run_bench.py)."""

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
    one core (target ×0.8 N), and the processor time of each, which tells
    what reading tables in parts costs beside the rules of a set. A thread
    count above the cores this process may use says so in its row."""
    cores = sorted(os.sched_getaffinity(0))
    label = f"CSV set {mb(size_of(csv_set.glob('*.csv'))):.0f} MB"
    check = lambda jobs: ["taskset", "-c", ",".join(map(str, cores[:jobs])),  # noqa: E731
                          bin_dir / "parser_console", "--validate-set", csv_set, "-j", str(jobs)]
    counts = [jobs for jobs in (1, 2, 4, 8) if jobs <= len(cores)]
    times = dict(zip(counts, measure_wall_interleaved([check(jobs) for jobs in counts], max(runs, 5))))
    t_cpu = {jobs: measure(check(jobs), max(runs, 5))[0] for jobs in counts}
    table.add("Validation `--validate-set -j 1` on one core", label,
              f"{t_cpu[1]:.2f} s processor, {times[1]:.2f} s wall", "—", "—", "—", None)
    for jobs in (2, 4, 8):
        title = f"Validation `-j {jobs}` on {jobs} cores against `-j 1` on one, wall clock"
        if jobs not in times:
            table.add(title, label, f"— ({len(cores)} {'core' if len(cores) == 1 else 'cores'})", "—", "—",
                      f"speed ≥ ×{0.8 * jobs:.1f}", None)
            continue
        speed = times[1] / times[jobs]
        table.add(title, label, f"{times[jobs]:.2f} s ({t_cpu[jobs]:.2f} s processor)", f"`-j 1` {times[1]:.2f} s",
                  f"speed ×{speed:.2f}",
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
