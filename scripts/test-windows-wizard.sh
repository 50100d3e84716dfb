#!/usr/bin/env bash
# The installed wizard under wine, for scripts/test-windows.sh --full, run
# inside xvfb-run (DISPLAY set):
#   scripts/test-windows-wizard.sh PROGRAM_FOLDER ARTEFACTS
# Starts JsonParserWizard.exe, waits until its main window is mapped (its
# title names the version) and keeps a screenshot of the first page as
# ARTEFACTS/wizard-first-page.png. Then it goes through the pages as a user
# would, with xdotool's clicks and typing: the action "Mehrere JSON-Dateien"
# (remembered in the registry, as a user's last choice would be), the folder
# of the examples typed into the folder field, the output folder it proposes
# (beside the input), the files checked, the conversion started; the set it writes must equal the Linux one
# (tests/golden/examples), and ARTEFACTS/wizard-converted.png keeps the page
# with the run's messages. Prints one "PASS name" or "FAIL name: why" per check.
#
# The wizard's own window tests (tests/wizard) drive GTK's event loop and do
# not run on the msw port under wine (they crash in wxWindow::GetLayoutDirection
# without a native window): they are not part of this run.
set -uo pipefail
program_folder=$1
artefacts=$2
repo=$(cd "$(dirname "$0")/.." && pwd)
title="KorvantFiskalKonverter - Version"
# The examples in a folder of their own, named in plain ASCII: xdotool types
# through the X keyboard map, which has no key for an umlaut (the console
# test covers such names).
input=$(dirname "$artefacts")/wizard-test/Eingabe
rm -rf "$(dirname "$input")" && mkdir -p "$input" && cp "$repo"/examples/*.json "$input/"
windows_input="Z:${input//\//\\}"

# The prefix's wine server, started by the earlier checks without a screen,
# would give the wizard no display driver: it ends, and the wizard's start
# brings up one on this X screen.
wineserver -k 2>/dev/null
wineserver -w
# Nothing remembered from an earlier run but the action.
wine reg delete 'HKCU\Software\KorvantFiskalKonverter' /f >/dev/null 2>&1
wine reg add 'HKCU\Software\KorvantFiskalKonverter' /v Aktion /t REG_DWORD /d 1 /f >/dev/null 2>&1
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

# Two bands of the window's picture, by which the script tells that a click
# took effect: the page's title at the top and the row of buttons at the
# bottom (not the middle, where a text field's cursor blinks). Without a
# window manager the window keeps the place wine gives it; the points below
# are those of its buttons at the window's fixed size.
band() { import -window "$window" -crop "$1" rgb:- 2>/dev/null | md5sum; }
title() { band 692x22+0+40; }
pictures() { echo "$(title) $(band 692x105+0+555)"; }
# settled: until both bands have stayed the same for a second (a page drawn,
# a check ended); a minute at most.
settled() {
  local last now same=0
  last=$(pictures)
  for _ in $(seq 300); do
    sleep 0.2
    now=$(pictures)
    if [ "$now" = "$last" ]; then
      ((++same >= 5)) && return 0
    else
      same=0 last=$now
    fi
  done
  return 1
}
# click X Y: one click at that point of the window; the pointer then rests on
# no button, so that no hover look counts as a change.
click() { xdotool mousemove --window "$window" "$1" "$2" click 1 mousemove --window "$window" 350 300; }
# press X Y: clicks the button there until the page's title changes (a
# button still disabled, while the file check runs, ignores the click);
# thirty tries at most.
press() {
  local before
  settled || return 1
  before=$(title)
  for _ in $(seq 30); do
    click "$1" "$2"
    settled || return 1
    [ "$(title)" != "$before" ] && return 0
  done
  return 1
}
converts() {
  window=$(xdotool search --name "$title" 2>/dev/null | head -n 1)
  [ -n "$window" ] || return 1
  local next="644 630" check_files="621 578" convert="629 578" set=$input/CSVs f
  press $next || return 1                       # the action: several JSON files
  xdotool type --delay 20 "$windows_input" || return 1
  press $next || return 1                       # the folder of the examples
  press $next || return 1                       # the output folder: beside the input
  click $check_files                            # the check, on a thread of its own
  press $next || return 1                       # the checked files
  press $convert || return 1
  # Until the set's index.xml is there and the page's messages stand still (a
  # minute each at most, so that a hung run does not hold the test).
  for _ in $(seq 300); do
    [ -f "$set/index.xml" ] && break
    sleep 0.2
  done
  settled
  import -window root "$artefacts/wizard-converted.png"
  for f in "$repo"/tests/golden/examples/expected/*.csv "$repo"/tests/golden/examples/expected/index.xml; do
    cmp "$f" "$set/$(basename "$f")" >>"$artefacts/wizard.txt" 2>&1 || return 1
  done
  cmp "$repo/assets/legal/gdpdu-01-09-2004.dtd" "$set/gdpdu-01-09-2004.dtd" >>"$artefacts/wizard.txt" 2>&1
}
if ((shown)); then
  if converts; then
    echo "PASS wizard converts the examples from a folder under wine, the set as on Linux" \
      "(screenshot: $artefacts/wizard-converted.png)"
  else
    echo "FAIL wizard converts the examples from a folder under wine: no set equal to the Linux one in $input/CSVs" \
      "(see $artefacts/wizard.txt, $artefacts/wizard-converted.png)"
  fi
fi
kill "$wizard" 2>/dev/null
wineserver -k 2>/dev/null
wait "$wizard" 2>/dev/null
exit 0
