#!/usr/bin/env bash
# Shows the main window with a slice bent by the Warp tool, its lattice
# drawn over it, during each of the tool's modes: a mesh point dragged
# (warp-point.png), a placed line with its end hovered (warp-line.png), a
# placed rectangle with a corner hovered (warp-rect.png) and the lock
# rectangle with a cell hovered (warp-lock.png), in the folder given as the
# first argument (default: screenshots/ in the build folder). Uses the test
# build (scripts/test.sh builds it) and a headless X server.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${ORBEL_TEST_BUILD_DIR:-$top/build-test}"
out="${1:-$build/screenshots}"
program="$build/tests/tst_src_mainwindowcanvas"
if [ ! -x "$program" ]; then
  echo "Build the tests first (scripts/test.sh or cmake --build $build)." >&2
  exit 1
fi
mkdir -p "$out"
ORBEL_SCREENSHOT_DIR="$(cd "$out" && pwd)" ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1920x1080x24" "$program" screenshotWarp
ls -1 "$out"/warp-point.png "$out"/warp-line.png "$out"/warp-rect.png "$out"/warp-lock.png
