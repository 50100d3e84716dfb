#!/usr/bin/env bash
# Builds everything and runs the whole test suite twice: in the normal build and
# in a build with AddressSanitizer and UndefinedBehaviorSanitizer. Every build
# here treats a compiler warning as an error.
# A third build with ThreadSanitizer (without the wizard, whose toolkit reports
# races of its own) runs the suites again: the conversion works on threads.
#   KFK_SKIP_SANITIZERS=1 scripts/test.sh   runs the normal build only
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh build -DKFK_WERROR=ON
ctest --test-dir build --output-on-failure -j"$(nproc)"
# The same tests shuffled in one process per binary: no test may lean on another.
scripts/shuffled_tests.sh build

if [ "${KFK_SKIP_SANITIZERS:-0}" != 1 ]; then
  scripts/setup.sh build-asan -DKFK_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DKFK_WERROR=ON
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j"$(nproc)"
  scripts/setup.sh build-tsan -DKFK_SANITIZE_THREAD=ON -DKFK_BUILD_WIZARD=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKFK_WERROR=ON
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --test-dir build-tsan --output-on-failure -j"$(nproc)" -E '^packaging'
fi
