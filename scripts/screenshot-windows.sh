#!/usr/bin/env bash
# Shows the windows a new user meets first: the main window's control panel
# in each of the four colour schemes (controlpanel-<scheme>.png), the help
# window at its top, at its OSC part and at its end (help.png, help-osc.png,
# help-end.png), the about box (about.png) and, under openbox, the media
# manager and then the multi-display panel above the full-screen output
# (openbox-mediamanager.png, openbox-multidisplay.png), in the folder given
# as the first argument (default: screenshots/ in the build folder). Uses the
# test build (scripts/test.sh builds it) and a headless X server of its own.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${ORBEL_TEST_BUILD_DIR:-$top/build-test}"
out="${1:-$build/screenshots}"
program="$build/tests/tst_src_mainwindowhelp"
if [ ! -x "$program" ]; then
  echo "Build the tests first (scripts/test.sh or cmake --build $build)." >&2
  exit 1
fi
mkdir -p "$out"
ORBEL_SCREENSHOT_DIR="$(cd "$out" && pwd)" ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=xcb \
  "$top/scripts/with-xserver.sh" -s 1920x1080x24 "$program" screenshots
ORBEL_SCREENSHOT_DIR="$(cd "$out" && pwd)" ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=xcb \
  "$top/scripts/with-xserver.sh" -s 1920x1080x24 "$build/tests/tst_src_mainwindowopenbox" screenshots
# The four control panels side by side, when ImageMagick is there.
if command -v montage >/dev/null; then
  montage "$out"/controlpanel-original.png "$out"/controlpanel-low-saturated.png \
    "$out"/controlpanel-dark.png "$out"/controlpanel-bw.png \
    -tile 4x1 -geometry +4+4 -background '#202020' "$out/controlpanel-all.png"
fi
ls -1 "$out"/controlpanel-*.png "$out"/help*.png "$out"/about.png "$out"/openbox-*.png
