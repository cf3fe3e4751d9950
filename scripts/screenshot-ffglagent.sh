#!/usr/bin/env bash
# Shows what the FFGL plug-in draws inside a host: the test host loads the
# plug-in, which starts the editor for a project of two slices and draws them
# over a grey input frame (ffglagent-host.png), beside the editor's own
# master render of the same project (ffglagent-master.png), in the folder
# given as the first argument (default: screenshots/ in the build folder).
# Uses the test build (scripts/test.sh builds it) and a headless X server.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${ORBEL_TEST_BUILD_DIR:-$top/build-test}"
out="${1:-$build/screenshots}"
program="$build/tests/tst_e2e_ffglagent"
if [ ! -x "$program" ]; then
  echo "Build the tests first (scripts/test.sh or cmake --build $build)." >&2
  exit 1
fi
mkdir -p "$out"
ORBEL_SCREENSHOT_DIR="$(cd "$out" && pwd)" ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1920x1080x24" "$program" hostDrawsTheEditorsSlices
ls -1 "$out"/ffglagent-host.png "$out"/ffglagent-master.png
