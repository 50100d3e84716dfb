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

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from measuring import Table, generated  # noqa: E402
from rows_checks import *  # noqa: E402,F401,F403
from rows_conversion import *  # noqa: E402,F401,F403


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
