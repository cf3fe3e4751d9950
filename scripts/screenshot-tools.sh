#!/usr/bin/env bash
# Shows the main window while corners and slices are moved with the mouse:
# a corner dragged with the Select tool (tools-select-drag.png), two slices
# turned with the Transform tool's frame and handles (tools-transform.png),
# its frame around both slices after Ctrl+A while it works
# (tools-transform-select-all.png), that frame after a zoom with the - key (tools-transform-zoomed.png), and
# for every tool (and mode) the window with the mouse over the canvas and
# the status bar saying what the tool does (tools-hint-<tool>.png), in the
# folder given as the first argument (default: screenshots/ in the build
# folder). Uses the test build (scripts/test.sh builds it) and a headless X
# server.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${ORBEL_TEST_BUILD_DIR:-$top/build-test}"
out="${1:-$build/screenshots}"
programs=("$build/tests/tst_src_mainwindowcanvas" "$build/tests/tst_src_mainwindowcanvasedit")
for program in "${programs[@]}"; do
  if [ ! -x "$program" ]; then
    echo "Build the tests first (scripts/test.sh or cmake --build $build)." >&2
    exit 1
  fi
done
mkdir -p "$out"
for program in "${programs[@]}"; do
  ORBEL_SCREENSHOT_DIR="$(cd "$out" && pwd)" ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=xcb \
    "$top/scripts/with-xserver.sh" -s 1920x1080x24 "$program" screenshot
done
ls -1 "$out"/tools-select-drag.png "$out"/tools-transform.png "$out"/tools-transform-select-all.png \
  "$out"/tools-transform-zoomed.png \
  "$out"/tools-hint-*.png
