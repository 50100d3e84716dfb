#!/usr/bin/env bash
# Screenshots of the wizard's pages into the test artefact folder
# (default build/test-artefacts/wizard-screenshots): runs the window tests
# that offer screenshots under Xvfb and grabs the screen whenever one asks.
# A second round shows every page at 200 % on a 1280 x 800 screen (in
# scale-200/). Needs xvfb-run and ImageMagick's import.
set -euo pipefail
build=${1:-build}
out=${2:-$build/test-artefacts/wizard-screenshots}
tests=$(cd "$(dirname "$build/bin/wizard_gui_tests")" && pwd)/wizard_gui_tests

# shoot FOLDER SCREEN FILTER [VAR=VALUE ...]
shoot() {
  local folder=$1 screen=$2 filter=$3
  shift 3
  mkdir -p "$folder"
  folder=$(cd "$folder" && pwd)
  env "$@" KFK_WIZARD_SCREENSHOTS="$folder" GSETTINGS_BACKEND=memory LANG=de_DE.UTF-8 NO_AT_BRIDGE=1 \
    xvfb-run -a -s "-screen 0 ${screen}x24" bash -c '
    "$1" --gtest_filter="$2" & tests=$!
    while kill -0 "$tests" 2>/dev/null; do
      for marker in "$KFK_WIZARD_SCREENSHOTS"/*.ready; do
        [ -e "$marker" ] || continue
        import -window root "${marker%.ready}.png" && rm -f "$marker"
      done
      sleep 0.2
    done
    wait "$tests"' _ "$tests" "$filter"
}

shoot "$out" 1024x768 "Screens.*:Pages.OutputPages*:Last_Pages.*:Late_Cancel.*:Zip_Checkbox.*"
shoot "$out/scale-200" 1280x800 "Screens.*" GDK_SCALE=2
