#!/bin/sh
# Takes the wizard's screenshots: runs the window tests that offer pages on a
# virtual screen and grabs the screen each time a test writes "<name>.ready"
# into the folder (see screenshot_test.cpp). Needs xvfb-run and ImageMagick.
#   tests/wizard/screenshots.sh build/bin/wizard_gui_tests [folder]
# The folder defaults to test-artefacts/wizard-screenshots beside bin/.
set -eu
binary=$1
out=${2:-$(dirname "$binary")/../test-artefacts/wizard-screenshots}
mkdir -p "$out"
out=$(cd "$out" && pwd)

if [ -z "${KFK_SCREENSHOTS_INNER:-}" ]; then
    KFK_SCREENSHOTS_INNER=1 exec xvfb-run -a -s "-screen 0 1024x800x24" "$0" "$binary" "$out"
fi

KFK_WIZARD_SCREENSHOTS=$out GSETTINGS_BACKEND=memory LANG=de_DE.UTF-8 NO_AT_BRIDGE=1 \
    "$binary" --gtest_filter='Screens.*:Last_Pages.*' &
tests=$!
while kill -0 "$tests" 2>/dev/null; do
    for ready in "$out"/*.ready; do
        [ -e "$ready" ] || continue
        import -window root "$out/$(basename "$ready" .ready).png"
        rm -f "$ready"
    done
    sleep 0.1
done
wait "$tests"
