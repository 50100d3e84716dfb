#!/usr/bin/env bash
# Runs every test binary of a build once more in one process, its tests in a
# shuffled order and repeated: a test that leans on what another left behind
# (the process-wide log, a captured stream, a file) fails here, where CTest's
# one process per test hides it. The seed is printed, so that a failing order
# can be run again:  scripts/shuffled_tests.sh build SEED
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${1:-build}
seed=${2:-$(( $(date +%s) % 99999 + 1 ))}
echo "shuffled pass of ${build_dir}: --gtest_shuffle --gtest_repeat=2 --gtest_random_seed=${seed}"

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

run_one() {
  local binary=$1 name
  name=$(basename "$binary")
  local args=(--gtest_shuffle --gtest_repeat=2 --gtest_random_seed="$seed" --gtest_brief=1)
  # The status is kept whatever it is (set -e would end the job before).
  local status=0
  if [ "$name" = wizard_gui_tests ]; then
    # as CTest runs it: under Xvfb, with a German locale
    GSETTINGS_BACKEND=memory LANG=de_DE.UTF-8 NO_AT_BRIDGE=1 ASAN_OPTIONS=detect_leaks=0 \
      xvfb-run -a "$binary" "${args[@]}" >"$logs/$name.log" 2>&1 || status=$?
  else
    LC_ALL=C.UTF-8 "$binary" "${args[@]}" >"$logs/$name.log" 2>&1 || status=$?
  fi
  echo "$status" >"$logs/$name.status"
}

# As many binaries at a time as there are usable cores.
jobs=$(nproc)
for binary in "$build_dir"/bin/*_tests; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_one "$binary" &
done
wait

failed=0
for binary in "$build_dir"/bin/*_tests; do
  name=$(basename "$binary")
  if [ "$(cat "$logs/$name.status")" = 0 ]; then
    echo "  ${name}: passed"
  else
    echo "  ${name}: FAILED (seed ${seed})"
    tail -n 40 "$logs/$name.log"
    failed=1
  fi
done
exit "$failed"
