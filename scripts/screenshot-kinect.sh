#!/usr/bin/env bash
# Shows the main window with a Kinect player group following a person that
# the scripted depth camera plays: the group's twelve slices on the body
# parts, its depth mask cutting the silhouette, and the group's settings in
# the parameters panel (kinect-group.png); and with a sensor of depth alone,
# as libfreenect's: a depth mask cutting a slice to a box before a wall with
# its "Mask mode" list open, the player entries disabled
# (kinect-depth-only.png, kinect-depth-only-window.png), and the custom
# slices menu with "Kinect P1"/"Kinect P2" disabled and their tooltip
# (kinect-depth-only-menu.png). In the folder given as the first argument
# (default: screenshots/ in the build folder). Uses the test build
# (scripts/test.sh builds it) and a headless X server.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${ORBEL_TEST_BUILD_DIR:-$top/build-test}"
out="${1:-$build/screenshots}"
program="$build/tests/tst_src_mainwindowkinect"
if [ ! -x "$program" ]; then
  echo "Build the tests first (scripts/test.sh or cmake --build $build)." >&2
  exit 1
fi
mkdir -p "$out"
ORBEL_SCREENSHOT_DIR="$(cd "$out" && pwd)" ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1920x1080x24" "$program" screenshot screenshotDepthOnly
ls -1 "$out"/kinect-group.png "$out"/kinect-depth-only*.png
