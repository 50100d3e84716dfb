#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build folder build-fuzz) and runs
# each one for a bounded time, as many side by side as there are cores.
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]
#     SECONDS_PER_TARGET  default 60
#     TARGET              fuzz_conversion fuzz_repair fuzz_csv fuzz_render fuzz_validate_set
#                         fuzz_tse_export fuzz_tse_key fuzz_zip (default: all)
#   KFK_JOBS=N            build jobs (default 2)
#   KFK_FUZZ_BUILD=DIR    build folder (default build-fuzz)
#
# The corpora grow in build-fuzz/corpus/<target> and are kept between runs;
# they are not part of the repository. They start from the small seeds in
# fuzz/seeds, the example closings, the test data and a few closings of the
# generator. An input that breaks a target is saved in
# build-fuzz/findings/<target>/; run the target binary on that file to see
# the report. The script ends with status 1 when any target found something.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
targets=("$@")
((${#targets[@]})) || targets=(fuzz_conversion fuzz_repair fuzz_csv fuzz_render fuzz_validate_set fuzz_tse_export
                               fuzz_tse_key fuzz_zip)
build=${KFK_FUZZ_BUILD:-build-fuzz}

# clang and its runtime (libFuzzer, sanitizers) are needed here only.
packages=(clang libclang-rt-dev cmake make libsimdjson-dev libfmt-dev libssl-dev libhowardhinnant-date-dev zlib1g-dev)
scripts/install_missing.sh "${packages[@]}"

cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKFK_BUILD_FUZZ=ON \
  -DKFK_BUILD_TESTS=OFF -DKFK_BUILD_WIZARD=OFF -DKFK_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target "${targets[@]}" -j"${KFK_JOBS:-2}"

# Seeds beyond those in git, made afresh on every run.
seeds="$build/seeds"
rm -rf "$seeds"
mkdir -p "$seeds"/{fuzz_conversion,fuzz_repair,fuzz_csv}
closings=(examples/*.json tests/data/*/*.json tests/data/*/*/*.json)
if command -v python3 >/dev/null; then
  python3 tools/generate_closings.py --closings 2 --receipts 3 "$seeds/generated" >/dev/null
  closings+=("$seeds"/generated/*.json)
fi
for f in "${closings[@]}"; do
  [ -f "$f" ] || continue
  cp "$f" "$seeds/fuzz_conversion/$(basename "$(dirname "$f")")_$(basename "$f")"
  cp "$f" "$seeds/fuzz_repair/$(basename "$(dirname "$f")")_$(basename "$f")"
done
# The CSV target takes the number of the file it replaces in its first byte
# (0 cashpointclosing, 1 transactions, 2 transactions_vat, 3 businesscases, 4 lines).
declare -A csv_selector=([cashpointclosing]=0 [transactions]=1 [transactions_vat]=2 [businesscases]=3 [lines]=4)
for f in tests/data/*/*/expected/*.csv; do
  [ -f "$f" ] || continue
  name=$(basename "$f" .csv)
  [ -n "${csv_selector[$name]:-}" ] || continue
  { printf "\\x$(printf %02x "${csv_selector[$name]}")"; cat "$f"; } >"$seeds/fuzz_csv/$name-$(basename "$(dirname "$(dirname "$f")")").csv"
done

declare -A dictionary=([fuzz_conversion]=fuzz/closing.dict [fuzz_repair]=fuzz/closing.dict [fuzz_csv]=fuzz/csv.dict
                      [fuzz_validate_set]=fuzz/validate_set.dict)
# The TSE export target starts from the test exports and their closing.
declare -A seed_dir=([fuzz_conversion]=fuzz/seeds/conversion [fuzz_repair]=fuzz/seeds/repair [fuzz_csv]=fuzz/seeds/csv
                     [fuzz_render]=fuzz/seeds/render [fuzz_validate_set]=fuzz/seeds/validate_set
                     [fuzz_tse_export]=tests/data/tse/tar [fuzz_tse_key]=fuzz/seeds/tse_key
                     [fuzz_zip]=fuzz/seeds/zip)

# Each target is one process; as many run at a time as there are usable
# cores, so that the time per target, not their number, sets the run's length.
run_target() {
  local target=$1
  local corpus="$build/corpus/$target" findings="$build/findings/$target"
  mkdir -p "$corpus" "$findings" "$seeds/$target"
  local options=(-max_total_time="$seconds" -timeout=20 -rss_limit_mb=3072 -print_final_stats=1
                 -artifact_prefix="$findings/" -close_fd_mask=3)
  [ -n "${dictionary[$target]:-}" ] && options+=(-dict="${dictionary[$target]}")
  local status=0
  "$build/bin/$target" "${options[@]}" "$corpus" "${seed_dir[$target]}" "$seeds/$target" \
    >"$build/$target.out" 2>&1 || status=$?
  echo "$status" >"$build/$target.status"
}

at_once=${KFK_FUZZ_AT_ONCE:-$(nproc)}
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$at_once" ]; do wait -n || true; done
  echo "== $target: $seconds s"
  run_target "$target" &
done
wait

failed=()
for target in "${targets[@]}"; do
  echo "== $target"
  grep -E '^(stat::|Done |==[0-9]+==|SUMMARY)' "$build/$target.out" || true
  [ "$(cat "$build/$target.status")" = 0 ] || { tail -n 60 "$build/$target.out"; failed+=("$target"); }
done

if ((${#failed[@]})); then
  echo "Findings in: ${failed[*]} (inputs in $build/findings/)" >&2
  exit 1
fi
echo "No findings."
