#!/usr/bin/env bash
# Builds the Windows programs and packages (scripts/build-windows.sh) and tests
# them under wine:
#   scripts/test-windows.sh [--full] [DIR]     (default DIR: build-windows)
#
# 1. the engine's GoogleTest suites, cross-built, each binary run once under
#    wine (a test that cannot run there is left out of the Windows build or
#    skipped with its reason: see the suites' CMakeLists and GTEST_SKIP);
# 2. the golden cases (tests/golden): kfk_golden_runner and parser_console,
#    both cross-built, through CTest with wine as the emulator: tables,
#    index.xml and log byte for byte as on Linux, console output and log with
#    the temporary folder, the clock and the path separators masked;
# 3. the installer installed silently (/S) into a wine prefix of its own: the
#    files in Program Files, the Start-menu entries, the entry in the list of
#    programs with its version; the installed parser_console converts the
#    examples from and into folders whose names hold blanks, umlauts, ';' and
#    'Ł', the set identical to the Linux one; the uninstaller removes it all.
# 4. --full: the installed wizard under Xvfb + wine shows its first page and
#    converts the examples from a folder, the set identical to the Linux one
#    (screenshots kept as DIR/test-artefacts/wizard-first-page.png and
#    wizard-converted.png; scripts/test-windows-wizard.sh).
#
# Each check prints PASS or FAIL with its name; the last line says
# "N passed, N failed", and the status is non-zero on any failure.
# DIR/test-windows.log holds the output of every check; DIR/times.txt gets
# the seconds of each part.
set -uo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

full=0
args=()
for arg in "$@"; do
  case $arg in
    --full) full=1 ;;
    -h | --help)
      sed -n '2,4p' "$0"
      exit 0
      ;;
    *) args+=("$arg") ;;
  esac
done
dir=$(realpath -m "${args[0]:-build-windows}")
jobs=${KFK_JOBS:-$(nproc)}
((jobs > 4)) && jobs=4

# xvfb: the wizard's screen under --full; x11-utils (xwininfo): whether its
# window is shown; imagemagick (import): its screenshots; xdotool: the clicks
# and the typing that take it through its pages.
needs=()
((full)) && needs+=(xvfb x11-utils imagemagick xdotool)
((${#needs[@]})) && scripts/install_missing.sh "${needs[@]}"

start=$EPOCHREALTIME
scripts/build-windows.sh "$dir" || {
  echo "The Windows build failed: nothing was tested"
  echo "0 passed, 1 failed"
  exit 1
}

built=$EPOCHREALTIME
export WINEPREFIX=$dir/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
bin=$dir/build/bin
log=$dir/test-windows.log
artefacts=$dir/test-artefacts
rm -rf "$artefacts" && mkdir -p "$artefacts"
: >"$log"
passed=0 failed=0

pass() {
  echo "PASS  $1"
  passed=$((passed + 1))
}
fail() {
  echo "FAIL  $1${2:+: $2}"
  failed=$((failed + 1))
}
# check NAME COMMAND...: one check, its output into the log.
check() {
  local name=$1
  shift
  echo "=== $name" >>"$log"
  if "$@" >>"$log" 2>&1; then
    pass "$name"
  else
    fail "$name" "see $log"
    return 1
  fi
}
timed_part() {
  awk -v n="$1" -v s="$2" -v e="$EPOCHREALTIME" 'BEGIN { printf "%-14s %8.1f\n", n, e - s }' >>"$dir/times.txt"
}

# --- 1. The unit tests -----------------------------------------------------
#
# Each suite binary once, not each test as a process of its own: a wine
# process start costs about a second. GoogleTest's summary gives the counts;
# a suite that crashes counts as one failure.
part=$EPOCHREALTIME
run_suite() {
  local exe=$1 name out status
  name=$(basename "$exe" .exe)
  out=$dir/test-artefacts/$name.txt
  (cd "$dir/build" && wine "$exe") >"$out" 2>&1
  status=$?
  local ok bad skipped
  ok=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) test.*/\1/p' "$out" | tail -n 1)
  bad=$(sed -n 's/^\[  FAILED  \] \([0-9]*\) test.*/\1/p' "$out" | tail -n 1)
  skipped=$(sed -n 's/^\[  SKIPPED \] \([0-9]*\) test.*/\1/p' "$out" | tail -n 1)
  echo "$name ${status} ${ok:-0} ${bad:-0} ${skipped:-0}"
}
export -f run_suite
export dir
# The wizard's window tests need a screen: --full runs them under Xvfb.
mapfile -t suites < <(find "$bin" -maxdepth 1 -name '*_tests.exe' ! -name wizard_gui_tests.exe | sort)
while read -r name status ok bad skipped; do
  if ((status == 0 && bad == 0 && ok > 0)); then
    pass "unit tests $name: $ok passed, $skipped of them skipped"
    passed=$((passed + ok - 1))
  else
    fail "unit tests $name: $ok passed, $bad failed, exit status $status" \
      "see $artefacts/$name.txt"
    passed=$((passed + ok))
    failed=$((failed + (bad > 0 ? bad - 1 : 0)))
  fi
done < <(printf '%s\n' "${suites[@]}" | xargs -d '\n' -n 1 -P "$jobs" bash -c 'run_suite "$1"' _ | sort)
# Each skipped test with its reason: GoogleTest prints the reason between the
# test's "Skipped" line and its "[  SKIPPED ]" line (wine's console ends each
# line with CR LF).
awk '
  { sub(/\r$/, "") }
  /^\[ RUN      \] / { name = $4; reason = ""; skipping = 0; next }
  /: Skipped$/ { skipping = 1; next }
  /^\[  SKIPPED \] [A-Za-z]/ && skipping {
    printf "%s: %s\n", name, reason; skipping = 0; next
  }
  skipping { reason = reason (reason == "" ? "" : " ") $0 }
' "$artefacts"/*_tests.txt 2>/dev/null | sort -u >"$artefacts/skipped.txt"
sed 's/^/SKIP  /' "$artefacts/skipped.txt"
timed_part "unit tests" "$part"

# --- 2. The golden cases ---------------------------------------------------
part=$EPOCHREALTIME
while read -r line; do
  case $line in
    *"Test #"*": golden."*" Passed"*) pass "golden case $(sed 's/.*golden\.\([^ ]*\).*/\1/' <<<"$line")" ;;
    *"Test #"*": golden."*) fail "golden case $(sed 's/.*golden\.\([^ ]*\).*/\1/' <<<"$line")" "see $log" ;;
  esac
done < <(ctest --test-dir "$dir/build" -R '^golden\.' -j"$jobs" --output-on-failure 2>&1 | tee -a "$log")
timed_part "golden" "$part"

# --- 3. The installer --------------------------------------------------------
part=$EPOCHREALTIME
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/build/CMakeCache.txt")
setup=$dir/KorvantFiskalKonverter-$version-Setup.exe
program_files="$WINEPREFIX/drive_c/Program Files/Korvant Fiskal Konverter"
start_menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Korvant Fiskal Konverter"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\KorvantFiskalKonverter'
# A path as wine's programs see it: the build machine's / is drive Z:.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

install_silently() {
  wine "$setup" /S && wineserver -w &&
    [ -f "$program_files/parser_console.exe" ] && [ -f "$program_files/JsonParserWizard.exe" ] &&
    [ -f "$program_files/json_fixer.exe" ] && [ -d "$program_files/assets/legal/documents" ]
}
start_menu_entries() {
  [ -f "$start_menu/Korvant Fiskal Konverter.lnk" ] && [ -f "$start_menu/Handbuch.lnk" ]
}
program_list_entry() {
  local value key
  for key in DisplayName DisplayVersion Publisher UninstallString; do
    value=$(wine reg query "$uninstall_key" /v "$key" 2>/dev/null | tr -d '\r' |
      sed -n "s/^ *$key *REG_SZ *//p")
    echo "$key: $value"
    [ -n "$value" ] || return 1
  done
  wine reg query "$uninstall_key" /v DisplayVersion | grep -q "REG_SZ *$version"
}
# The examples from a folder with blanks, umlauts, ';' and 'Ł' in its name
# into another such folder; the set must equal the golden Linux one.
odd="$dir/wine-test/Prüfung; Kasse Łódź ä"
convert_into_odd_path() {
  rm -rf "$dir/wine-test" && mkdir -p "$odd/Eingabe"
  cp "$repo"/examples/*.json "$odd/Eingabe/"
  local inputs=()
  for f in "$odd"/Eingabe/*.json; do inputs+=("$(windows_path "$f")"); done
  (cd "$odd" && wine "$program_files/parser_console.exe" -a -o "$(windows_path "$odd/Ausgabe")" "${inputs[@]}") ||
    return 1
  local expected=$repo/tests/golden/examples/expected set=$odd/Ausgabe/CSVs f
  for f in "$expected"/*.csv "$expected"/index.xml; do
    cmp "$f" "$set/$(basename "$f")" || return 1
  done
  cmp "$repo/assets/legal/gdpdu-01-09-2004.dtd" "$set/gdpdu-01-09-2004.dtd"
}
uninstall_silently() {
  wine "$program_files/Deinstallieren.exe" /S && wineserver -w
  # The uninstaller copies itself away and returns at once; wineserver -w
  # waits for that copy to end.
  [ ! -e "$program_files/parser_console.exe" ] && [ ! -d "$program_files/assets" ] &&
    [ ! -e "$start_menu/Handbuch.lnk" ] && ! wine reg query "$uninstall_key" >/dev/null 2>&1
}
portable_zip() {
  local listing
  listing=$(cmake -E tar tf "$dir/KorvantFiskalKonverter-$version-portable.zip") || return 1
  for f in parser_console.exe json_fixer.exe JsonParserWizard.exe assets/legal/gdpdu-01-09-2004.dtd \
    "assets/legal/documents/Korvant QM - TSE Fiskal JSON zu CSV Konverter - V1.02.pdf"; do
    grep -qxF "KorvantFiskalKonverter-$version/$f" <<<"$listing" || { echo "missing: $f"; return 1; }
  done
}
# The programs start on a Windows that has nothing but itself: every DLL they
# import is one of the system's (in the wine prefix's system32).
system_dlls_only() {
  local exe dll missing=0
  for exe in "$dir/package/KorvantFiskalKonverter-$version"/*.exe; do
    while read -r dll; do
      if ! find "$WINEPREFIX/drive_c/windows/system32" -maxdepth 1 -iname "$dll" | grep -q .; then
        echo "$(basename "$exe") needs $dll, which Windows does not have"
        missing=1
      fi
    done < <(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr -d '\r')
  done
  ((missing == 0))
}
check "portable ZIP holds the programs, the assets and the handbook" portable_zip
check "the packaged programs need no DLL beside them" system_dlls_only
if check "installer installs silently into Program Files" install_silently; then
  check "Start menu: the wizard and the handbook" start_menu_entries
  check "list of programs: name, version $version, publisher, uninstaller" program_list_entry
  check "installed parser_console converts into a path with blanks, umlauts, ';' and 'Ł'" convert_into_odd_path
fi
timed_part "installer" "$part"

# --- 4. The wizard (--full) --------------------------------------------------
if ((full)) && [ -d "$program_files" ]; then
  part=$EPOCHREALTIME
  while read -r verdict rest; do
    case $verdict in
      PASS) pass "$rest" ;;
      FAIL) fail "$rest" ;;
    esac
  done < <(xvfb-run -a -s "-screen 0 1280x1024x24" "$repo/scripts/test-windows-wizard.sh" "$program_files" \
    "$artefacts" 2>>"$log")
  timed_part "wizard" "$part"
fi
# Last, so that the wizard's run finds the programs installed.
if [ -d "$program_files" ]; then
  check "uninstaller removes the programs, the Start menu and the entry" uninstall_silently
fi

awk -v s="$start" -v e="$EPOCHREALTIME" 'BEGIN { printf "%-14s %8.1f\n", "test-windows", e - s }' >>"$dir/times.txt"
echo "Skipped under wine, with their reasons: $artefacts/skipped.txt ($(wc -l <"$artefacts/skipped.txt") tests)"
awk -v s="$start" -v b="$built" -v e="$EPOCHREALTIME" \
  'BEGIN { printf "The Windows part took %d s: %d s the build and packages, %d s the tests\n", e - s, b - s, e - b }'
echo "$passed passed, $failed failed"
((failed == 0))
