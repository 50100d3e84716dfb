#!/usr/bin/env bash
# Installs the Debian packages the project needs (only those missing), then
# configures and builds into the given build folder (default: build).
#   scripts/setup.sh [BUILD_DIR] [extra cmake arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${1:-build}
shift || true

packages=(
  g++ cmake make pkg-config
  libsimdjson-dev libfmt-dev libssl-dev libhowardhinnant-date-dev
  libgtest-dev
  zlib1g-dev      # deflate/inflate of the hand-over ZIP (--zip, --validate-set of a ZIP); libz-mingw-w64-dev on Windows
  libxml2-dev     # index.xml read and validated against its DTD (parser_console --validate)
  libxml2-utils   # xmllint: the test of index.xml against the GDPdU DTD
  libwxgtk3.2-dev # the wizard (core, base, adv, richtext)
  wx3.2-i18n      # German stock labels of wxWidgets
  xvfb xauth      # the wizard's window tests run under xvfb-run
  imagemagick     # import: tests/wizard/screenshots.sh grabs the Xvfb screen of the window tests
  dpkg-dev        # dpkg-shlibdeps: library dependencies of the .deb (cpack)
  file            # cpack's DEB generator finds the binaries for dpkg-shlibdeps with it
  gzip            # manual pages and changelog, gzip -9n
  groff-base      # the package test checks the manual pages with groff
  desktop-file-utils # the package test validates the desktop entry
  chromium        # the export report is opened headless in a real browser by its test
  fonts-liberation # text in the browser test's screenshot (a recommendation of chromium only)
)

scripts/install_missing.sh "${packages[@]}"

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

# The wizard shows German month and day names when a German locale exists.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  "${sudo_cmd[@]}" localedef -i de_DE -c -f UTF-8 de_DE.UTF-8 || echo "note: no German locale; calendars stay English"
fi

cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build_dir" -j"$(nproc)"
