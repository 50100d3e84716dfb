#!/usr/bin/env bash
# Screenshots of the wizard's pages into the test artefact folder
# (default build/test-artefacts/wizard-screenshots): runs the window tests
# that offer screenshots under Xvfb and grabs the screen whenever one asks.
# Needs xvfb-run and ImageMagick's import.
set -euo pipefail
build=${1:-build}
out=${2:-$build/test-artefacts/wizard-screenshots}
mkdir -p "$out"
out=$(cd "$out" && pwd)
export KFK_WIZARD_SCREENSHOTS=$out GSETTINGS_BACKEND=memory LANG=de_DE.UTF-8 NO_AT_BRIDGE=1
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  "$1" --gtest_filter="Screens.*:Pages.OutputPages*:Last_Pages.*" & tests=$!
  while kill -0 "$tests" 2>/dev/null; do
    for marker in "$KFK_WIZARD_SCREENSHOTS"/*.ready; do
      [ -e "$marker" ] || continue
      import -window root "${marker%.ready}.png" && rm -f "$marker"
    done
    sleep 0.2
  done
  wait "$tests"' _ "$build/bin/wizard_gui_tests"
