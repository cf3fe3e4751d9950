#!/usr/bin/env bash
# Writes the outline export into the folder given as the first argument
# (default: screenshots/ in the build folder):
#   export-wizard.png    the export wizard with its choices
#   export-outlines.png  what it draws of a 2 x 2 grid with one masked
#                        slice (the transparent PNG put on white)
# Uses the test build (scripts/test.sh builds it), headless.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${ORBEL_TEST_BUILD_DIR:-$top/build-test}"
out="${1:-$build/screenshots}"
program="$build/tests/tst_src_mainwindowexport"
if [ ! -x "$program" ]; then
  echo "Build the tests first (scripts/test.sh or cmake --build $build)." >&2
  exit 1
fi
mkdir -p "$out"
out="$(cd "$out" && pwd)"
ORBEL_SCREENSHOT_DIR="$out" ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1920x1080x24" "$program" screenshotWizard >/dev/null
for f in export-wizard.png export-outlines.png; do
  ls -1 "$out/$f"
done
