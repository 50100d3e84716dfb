#!/usr/bin/env bash
# The benchmark suite: builds the programs in Release, generates the corpus
# (kept in build-bench/corpus for later runs) and prints one table of figures,
# each against a reference measured in the same run on the same files.
#   bench/run.sh [--quick] [--results FILE]
#     --quick          every row on a tenth of the full sizes (a few minutes)
#     --tiny           tiny files, one run each: proves the script still works (CI)
#     --results FILE   also write the table to FILE (bench/RESULTS.md)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build-bench -DCMAKE_BUILD_TYPE=Release -DKFK_BUILD_TESTS=OFF \
  -DKFK_BUILD_BENCH=ON -DKFK_BUILD_WIZARD=OFF
exec python3 bench/run_bench.py --build build-bench "$@"
