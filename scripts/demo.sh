#!/usr/bin/env bash
# Builds the programs and converts the bundled sample closings into out/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build
rm -rf out
build/bin/parser_console -o out -a examples/*.json
echo
echo "CSV set written to: $(pwd)/out/CSVs"
echo "Documents:          $(pwd)/out/Dokumente"
