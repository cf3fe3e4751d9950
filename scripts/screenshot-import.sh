#!/usr/bin/env bash
# Writes the pages of the 3D import wizard into the folder given as the
# first argument (default: screenshots/ in the build folder):
#   import-wizard-output.png  the first page: camera, face hiding and the
#                             preview of a scene of four faces
#   import-wizard-input.png   the input map page
#   import-wizard-finish.png  the last page
#   import-cube.png           the importer's test cube (Collada, from
#                             assimp-testmodels) through File > 3D import:
#                             the wizard's first page as it is finished,
#                             beside the editor with the imported slices
# Uses the test build (scripts/test.sh builds it), headless.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${ORBEL_TEST_BUILD_DIR:-$top/build-test}"
out="${1:-$build/screenshots}"
program="$build/tests/tst_src_mainwindowimport"
if [ ! -x "$program" ]; then
  echo "Build the tests first (scripts/test.sh or cmake --build $build)." >&2
  exit 1
fi
mkdir -p "$out"
out="$(cd "$out" && pwd)"
ORBEL_SCREENSHOT_DIR="$out" ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1920x1080x24" "$program" screenshotWizard >/dev/null
for f in import-wizard-output.png import-wizard-input.png import-wizard-finish.png import-cube.png; do
  ls -1 "$out/$f"
done
