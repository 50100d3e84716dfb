#!/usr/bin/env bash
# Builds the Debian package from a finished build tree, unpacks it into a
# temporary root and proves that the installed programs work from there: the
# converter finds its assets in <root>/usr/share/korvant-fiskal-konverter and
# writes the complete set, the version options answer, the desktop entry is
# valid and points at files of the package, and the manual pages list exactly
# the options of --help.
#   package_test.sh BUILD_DIR SOURCE_DIR WITH_WIZARD(ON|OFF)
set -euo pipefail

build_dir=$1
source_dir=$2
with_wizard=$3
package=korvant-fiskal-konverter

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# --- build and unpack -------------------------------------------------------
# cpack of a Makefile tree first builds the "preinstall" target, which means
# the whole tree, and copies the assets into bin/ afresh while other tests
# read them. The test packages what the build holds instead, like every other
# test uses the binaries as built: naming a generator without a preinstall
# step (Ninja) skips it; the install step itself is the same for every
# generator.
(cd "$build_dir" && cpack -G DEB -B "$work/pkg" -D CPACK_CMAKE_GENERATOR=Ninja) > "$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack did not build the package"; }
debs=("$work"/pkg/${package}_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb, found: ${debs[*]}"
deb=${debs[0]}

depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *libc6* ]] || fail "Depends lacks the shared libraries (dpkg-shlibdeps): '$depends'"

root="$work/root"
dpkg -x "$deb" "$root"
bin="$root/usr/bin"
share="$root/usr/share"
# The wizard's German texts need wxWidgets' catalogue on any locale.
if [ "$with_wizard" = ON ]; then
    [[ $depends == *wx3.2-i18n* ]] || fail "Depends lacks wx3.2-i18n for the wizard: '$depends'"
fi
for f in "$bin/parser_console" "$bin/json_fixer" \
    "$share/$package/assets/legal/index.xml" "$share/$package/assets/icons/icon_prg.ico" \
    "$share/doc/$package/copyright" "$share/doc/$package/changelog.Debian.gz" \
    "$share/man/man1/parser_console.1.gz" "$share/man/man1/json_fixer.1.gz"; do
    [ -f "$f" ] || fail "missing in the package: ${f#"$root"}"
done
# Nothing may stay beside the programs: the assets must come from the share folder.
[ ! -e "$bin/assets" ] || fail "assets lie beside the programs in /usr/bin"

# --- the converter from the unpacked tree -----------------------------------
# Input and output paths with blanks, an umlaut and a semicolon.
input="$work/Kasse ä; Eingang"
output="$work/Export ü; März"
mkdir -p "$input"
cp "$source_dir"/examples/*.json "$input/"
"$bin/parser_console" -o "$output" -a "$input"/*.json > "$work/console.log" 2>&1 ||
    { cat "$work/console.log" >&2; fail "parser_console failed"; }

csv_count=$(find "$output/CSVs" -maxdepth 1 -name '*.csv' | wc -l)
[ "$csv_count" -eq 20 ] || fail "expected 20 CSV files, found $csv_count"
for f in index.xml gdpdu-01-09-2004.dtd _Parsing.log; do
    [ -f "$output/CSVs/$f" ] || fail "missing CSVs/$f"
done
cmp -s "$share/$package/assets/legal/index.xml" "$output/CSVs/index.xml" || fail "index.xml differs from the asset"
doc_count=$(find "$output/Dokumente" -maxdepth 1 -name '*.pdf' | wc -l)
[ "$doc_count" -eq 5 ] || fail "expected 5 documents in Dokumente, found $doc_count"
for pdf in "$share/$package/assets/legal/documents"/*.pdf; do
    cmp -s "$pdf" "$output/Dokumente/$(basename "$pdf")" || fail "document not copied: $(basename "$pdf")"
done

# Without the share folder the same run must fail: proof that it was the
# relative lookup from <root>/usr/bin that found the assets above.
mv "$share/$package" "$share/$package.away"
if "$bin/parser_console" -o "$work/no-assets" "$input"/*.json > /dev/null 2>&1; then
    fail "parser_console succeeded without its assets"
fi
mv "$share/$package.away" "$share/$package"

# --- versions ---------------------------------------------------------------
[ "$("$bin/json_fixer" --version)" = "json_fixer 0.0-7" ] || fail "json_fixer --version"
if [ "$with_wizard" = ON ]; then
    # No display: --version is answered before wxWidgets starts.
    version=$(env -u DISPLAY -u WAYLAND_DISPLAY "$bin/JsonParserWizard" --version) ||
        fail "JsonParserWizard --version failed without a display"
    [ "$version" = "KorvantFiskalKonverter 1.2.20.0" ] || fail "JsonParserWizard --version gave '$version'"

    # --- desktop entry --------------------------------------------------------
    desktop="$share/applications/$package.desktop"
    [ -f "$desktop" ] || fail "missing desktop entry"
    desktop-file-validate "$desktop" || fail "desktop entry invalid"
    grep -qx 'Name=KorvantFiskalKonverter' "$desktop" || fail "desktop entry lacks the program name"
    exec_line=$(sed -n 's/^Exec=//p' "$desktop")
    [ -x "$bin/${exec_line%% *}" ] || fail "desktop entry starts '$exec_line', which the package lacks"
    icon=$(sed -n 's/^Icon=//p' "$desktop")
    for size in 16x16 32x32 48x48 256x256; do
        png="$share/icons/hicolor/$size/apps/$icon.png"
        [ -f "$png" ] || fail "missing icon $size"
        file "$png" | grep -q "${size/x/ x }," || fail "icon $size has other dimensions: $(file "$png")"
    done
    [ -f "$share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "missing scalable icon"
fi

# --- manual pages -----------------------------------------------------------
# Every long option of --help is in the page and the page names no other.
for prog in parser_console json_fixer; do
    page="$share/man/man1/$prog.1.gz"
    warnings=$(zcat "$page" | groff -man -Tutf8 -ww -z 2>&1) || fail "groff failed on $prog.1"
    [ -z "$warnings" ] || fail "groff warns about $prog.1: $warnings"
    from_help=$(COLUMNS=80 "$bin/$prog" --help | grep -o -- '--[a-z_-]*[a-z]' | sort -u)
    from_page=$(zcat "$page" | sed 's/\\-/-/g' | grep -o -- '\\fB--[a-z_-]*[a-z]' | sed 's/^\\fB//' | sort -u)
    [ -n "$from_help" ] && [ "$from_help" = "$from_page" ] ||
        fail "$prog: options of --help and of the manual page differ:"$'\n'"$(diff <(echo "$from_help") <(echo "$from_page"))"
done

echo "package $(basename "$deb") checked"
