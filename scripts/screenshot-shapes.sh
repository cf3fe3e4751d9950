#!/usr/bin/env bash
# Shows the main window with the shape tools at work: a slice cut in two by
# the Split tool and a slice whose edges the Bezier tool bent, with the
# Bezier handles (shapes-bezier.png), then the Blend tool on one of the cut
# pair with its right zone set and the adjusting pattern on
# (shapes-blend.png), in the folder given as the first argument (default:
# screenshots/ in the build folder). Uses the test build (scripts/test.sh
# builds it) and a headless X server.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${ORBEL_TEST_BUILD_DIR:-$top/build-test}"
out="${1:-$build/screenshots}"
program="$build/tests/tst_src_mainwindowshapes"
if [ ! -x "$program" ]; then
  echo "Build the tests first (scripts/test.sh or cmake --build $build)." >&2
  exit 1
fi
mkdir -p "$out"
ORBEL_SCREENSHOT_DIR="$(cd "$out" && pwd)" ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1920x1080x24" "$program" screenshot
ls -1 "$out"/shapes-bezier.png "$out"/shapes-blend.png
