#!/usr/bin/env bash
# Runs the benchmarks on a Release build and prints their figures.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build-bench -DCMAKE_BUILD_TYPE=Release -DKFK_BUILD_TESTS=OFF -DKFK_BUILD_BENCH=ON
echo "machine: $(uname -srm), $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
build-bench/bin/json_decode_bench "$@"
