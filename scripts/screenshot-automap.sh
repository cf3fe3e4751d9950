#!/usr/bin/env bash
# Writes the camera auto-mapping screen into the folder given as the first
# argument (default: screenshots/ in the build folder):
#   automap-camera.png  the picture of a virtual camera looking at a lit
#                       element, with found positions and a moved frame
#   automap-points.png  without camera: the bound points over the placeholder
# Uses the test build (scripts/test.sh builds it), headless.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${ORBEL_TEST_BUILD_DIR:-$top/build-test}"
out="${1:-$build/screenshots}"
program="$build/tests/tst_src_pixMapDevices_automapscreen"
if [ ! -x "$program" ]; then
  echo "Build the tests first (scripts/test.sh or cmake --build $build)." >&2
  exit 1
fi
mkdir -p "$out"
out="$(cd "$out" && pwd)"
ORBEL_SCREENSHOT_DIR="$out" ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1920x1080x24" "$program" screenshot >/dev/null
for f in automap-camera.png automap-points.png; do
  ls -1 "$out/$f"
done
