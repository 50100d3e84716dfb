#!/usr/bin/env bash
# The wizard under wine, for scripts/test-windows.sh --full, run inside
# xvfb-run (DISPLAY set):
#   scripts/test-windows-wizard.sh DIR
# 1. every page of the wizard is shown in turn (the Screens test) and grabbed
#    from the X screen: DIR/test-artefacts/wizard-<page>.png. The test and
#    this script hand over through "<page>.ready" files, no waiting on time.
# 2. the wizard's window tests, among them the conversion of the examples
#    from a folder through the pages (Last_Pages.*).
# Prints one "PASS name" or "FAIL name: why" line per check.
set -uo pipefail
dir=$1
exe=$dir/build/bin/wizard_gui_tests.exe
artefacts=$dir/test-artefacts
shots=$artefacts/wizard-pages
rm -rf "$shots" && mkdir -p "$shots"
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

KFK_WIZARD_SCREENSHOTS=$(windows_path "$shots") wine "$exe" --gtest_filter=Screens.EveryPage \
  >"$artefacts/wizard-screens.txt" 2>&1 &
test_pid=$!
grabbed=0
# Grabs each page the test announces until the test ends.
while kill -0 "$test_pid" 2>/dev/null || compgen -G "$shots/*.ready" >/dev/null; do
  for ready in "$shots"/*.ready; do
    [ -e "$ready" ] || continue
    import -window root "$artefacts/wizard-$(basename "$ready" .ready).png" && grabbed=$((grabbed + 1))
    rm -f "$ready"
  done
  # The pace of looking, not a wait for the test: the test itself waits
  # until its file is gone.
  sleep 0.2
done
wait "$test_pid"
status=$?
first=$(find "$artefacts" -maxdepth 1 -name 'wizard-*.png' | sort | head -n 1)
if ((status == 0 && grabbed > 0)); then
  cp "$first" "$artefacts/wizard-first-page.png"
  echo "PASS wizard shows its pages under wine: $grabbed screenshots in $artefacts"
else
  echo "FAIL wizard shows its pages under wine: exit status $status, $grabbed screenshots (see $artefacts/wizard-screens.txt)"
fi

# A bound against a dialog that waits for a click under wine, not a measure.
timeout 900 wine "$exe" >"$artefacts/wizard_gui_tests.txt" 2>&1
status=$?
ok=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) test.*/\1/p' "$artefacts/wizard_gui_tests.txt" | tail -n 1)
bad=$(sed -n 's/^\[  FAILED  \] \([0-9]*\) test.*/\1/p' "$artefacts/wizard_gui_tests.txt" | tail -n 1)
if ((status == 0)); then
  echo "PASS wizard window tests, the conversion from a folder among them: ${ok:-0} passed"
else
  echo "FAIL wizard window tests: ${ok:-0} passed, ${bad:-?} failed, exit status $status (see $artefacts/wizard_gui_tests.txt)"
fi
