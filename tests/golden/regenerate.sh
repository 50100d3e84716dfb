#!/usr/bin/env bash
# Rewrites the expected/ folders of the golden cases from the current build,
# after a change whose new output has been reviewed:
#   tests/golden/regenerate.sh                 every case
#   tests/golden/regenerate.sh examples ...    the named cases
# BUILD_DIR (default: build) is the build folder holding bin/parser_console and
# bin/kfk_golden_runner; the runner is the one the tests use, so the files
# are masked exactly as the tests mask them. Review with `git diff`.
set -euo pipefail
golden="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$golden/../.." && pwd)"
build="${BUILD_DIR:-$root/build}"
runner="$build/bin/kfk_golden_runner"
program="$build/bin/parser_console"
for tool in "$runner" "$program"; do
  if [[ ! -x $tool ]]; then
    echo "missing $tool; build it: cmake --build $build --target parser_console kfk_golden_runner" >&2
    exit 1
  fi
done

cases=("$@")
if [[ ${#cases[@]} -eq 0 ]]; then
  for dir in "$golden"/*/; do
    [[ -d $dir/input ]] && cases+=("$(basename "$dir")")
  done
fi
for name in "${cases[@]}"; do
  if [[ ! -d $golden/$name/input ]]; then
    echo "no golden case $name (no $golden/$name/input)" >&2
    exit 1
  fi
  LC_ALL=C.UTF-8 "$runner" "$program" "$golden/$name" --regenerate
done
