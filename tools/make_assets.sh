#!/usr/bin/env bash
# Regenerates the files under assets/ that are made from sources in this repo:
#
#   documents  docs/*.ms              -> assets/legal/documents/*.pdf (groff)
#   icons      tools/assets/icon_*.svg -> assets/icons/*.ico (rsvg-convert, icotool)
#   examples   tools/assets/make_examples.py -> examples/json_Z*.json (python3)
#
# Usage: tools/make_assets.sh [documents] [icons] [examples]   (no argument: all)
#
# The results are kept in the repository, so a build never needs these tools.
# Missing tools are installed with apt-get (Debian packages groff,
# librsvg2-bin, icoutils, python3); that needs root.
#
# The PDFs are reproducible: their dates come from SOURCE_DATE_EPOCH (default:
# 11 March 2024), so an unchanged source gives byte-identical files.
# assets/legal/index.xml and the DTD are published reference files and are not
# touched here.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-1710115200}"

apt_updated=no
need_package() { # package, test command...
    local package=$1
    shift
    if "$@" > /dev/null 2>&1; then
        return
    fi
    if [ "$(id -u)" != 0 ]; then
        echo "make_assets: missing Debian package '$package' (run as root to install it)" >&2
        exit 1
    fi
    if [ "$apt_updated" = no ]; then
        apt-get update -qq
        apt_updated=yes
    fi
    echo "make_assets: installing $package"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$package" > /dev/null
}

documents_dir="assets/legal/documents"
manual="Korvant QM - TSE Fiskal JSON zu CSV Konverter - V1.02.pdf"
procedure="Korvant QM - Verfahrensdokumentation - V1.03.pdf"
certificates=(BSI-K-TR-0362-2019 BSI-K-TR-0412-2020 BSI-K-TR-0620-2025)

# groff -ms with German hyphenation, tables and PDF metadata; preconv turns the
# UTF-8 umlauts of the sources into groff's glyph names.
render_pdf() { # source, target, extra groff arguments...
    local source=$1 target=$2
    shift 2
    preconv -e utf-8 "$source" |
        groff -t -ms -mde -mpdf -Tpdf -dpaper=a4 -P-pa4 -ww "$@" > "$target.tmp"
    mv "$target.tmp" "$target"
    echo "$target"
}

make_documents() {
    # groff-base has no PDF device; gropdf comes with the full groff package
    need_package groff test -e /usr/share/groff/current/font/devpdf/DESC
    mkdir -p "$documents_dir"
    render_pdf docs/handbuch.ms "$documents_dir/$manual"
    render_pdf docs/verfahrensdokumentation.ms "$documents_dir/$procedure"
    local number
    for number in "${certificates[@]}"; do
        render_pdf docs/bsi-zertifikat.ms \
            "$documents_dir/Zertifikat $number mit Konformitätsreport.pdf" -dZERT="$number"
    done
}

make_icons() {
    need_package librsvg2-bin command -v rsvg-convert
    need_package icoutils command -v icotool
    local work name size
    work="$(mktemp -d)"
    # shellcheck disable=SC2064  # expand now: the folder is local to this call
    trap "rm -rf '$work'" RETURN
    mkdir -p assets/icons
    for name in icon_prg icon_rnq; do
        for size in 16 32 48 256; do
            rsvg-convert -w "$size" -h "$size" "tools/assets/$name.svg" -o "$work/$name-$size.png"
        done
        # 16-48 as classic bitmaps, which every loader reads; 256 stored as
        # PNG (-r), which keeps the file small.
        icotool -c -o "assets/icons/$name.ico" \
            "$work/$name-16.png" "$work/$name-32.png" "$work/$name-48.png" -r "$work/$name-256.png"
        echo "assets/icons/$name.ico"
    done
}

make_examples() {
    need_package python3 command -v python3
    python3 tools/assets/make_examples.py
}

targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(documents icons examples)
for target in "${targets[@]}"; do
    case "$target" in
        documents) make_documents ;;
        icons) make_icons ;;
        examples) make_examples ;;
        *) echo "usage: $0 [documents] [icons] [examples]" >&2; exit 2 ;;
    esac
done
