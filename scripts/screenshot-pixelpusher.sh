#!/usr/bin/env bash
# Shows the PixelPusher panel of the pixel-mapping devices column with
# three stand-in controllers announcing themselves on 127.0.0.1 (two
# groups, one strip chosen), the same with the common settings open and a
# controller folded, and the strip settings dialog. Writes pixelpusher-*.png
# into the folder given as the first argument (default: screenshots/ in the
# build folder). Uses the test build (scripts/test.sh builds it) and a
# headless X server; run it in a network namespace of its own when other
# programs may be listening for the controllers' announcements.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${ORBEL_TEST_BUILD_DIR:-$top/build-test}"
out="${1:-$build/screenshots}"
program="$build/tests/tst_src_pixMapDevices_stripsettings"
if [ ! -x "$program" ]; then
  echo "Build the tests first (scripts/test.sh or cmake --build $build)." >&2
  exit 1
fi
mkdir -p "$out"
ORBEL_SCREENSHOT_DIR="$(cd "$out" && pwd)" ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1920x1080x24" "$program" screenshots
ls -1 "$out"/pixelpusher-*.png
