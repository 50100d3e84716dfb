#!/usr/bin/env bash
# The installed wizard under wine, for scripts/test-windows.sh --full, run
# inside xvfb-run (DISPLAY set):
#   scripts/test-windows-wizard.sh PROGRAM_FOLDER ARTEFACTS
# Starts JsonParserWizard.exe, waits until its main window is mapped (its
# title names the version) and keeps a screenshot of the first page as
# ARTEFACTS/wizard-first-page.png. Prints one "PASS name" or "FAIL name: why".
#
# The wizard's own window tests (tests/wizard) drive GTK's event loop and do
# not run on the msw port under wine (they crash in wxWindow::GetLayoutDirection
# without a native window): they are not part of this run.
set -uo pipefail
program_folder=$1
artefacts=$2
title="KorvantFiskalKonverter - Version"

# The prefix's wine server, started by the earlier checks without a screen,
# would give the wizard no display driver: it ends, and the wizard's start
# brings up one on this X screen.
wineserver -k 2>/dev/null
wineserver -w
wine "$program_folder/JsonParserWizard.exe" >"$artefacts/wizard.txt" 2>&1 &
wizard=$!
# Looks for the window until it is there or the program has ended; the bound
# only keeps a hung start from holding the run (a minute and a half).
viewable() {
  local id
  id=$(xwininfo -root -tree 2>/dev/null | grep "\"$title" | head -n 1 | awk '{print $1}')
  [ -n "$id" ] && xwininfo -id "$id" | grep -q 'Map State: IsViewable'
}
shown=0
for _ in $(seq 450); do
  if viewable; then
    shown=1
    break
  fi
  kill -0 "$wizard" 2>/dev/null || break
  sleep 0.2
done
if ((shown)); then
  import -window root "$artefacts/wizard-first-page.png"
  if [ -s "$artefacts/wizard-first-page.png" ]; then
    echo "PASS wizard shows its first page under wine (screenshot: $artefacts/wizard-first-page.png)"
  else
    echo "FAIL wizard shows its first page under wine: no screenshot"
  fi
else
  echo "FAIL wizard shows its first page under wine: no window titled '$title' (see $artefacts/wizard.txt)"
fi
kill "$wizard" 2>/dev/null
wineserver -k 2>/dev/null
wait "$wizard" 2>/dev/null
exit 0
