#!/usr/bin/env bash
# Shows the parameters view of a sample parameter list in each of the four
# colour schemes: writes parameters-<scheme>.png into the folder given as the
# first argument (default: screenshots/ in the build folder), and
# parameters-position.png with a choice that carries its own button ("Show
# in position", as an agent's position has it). Uses the test
# build (scripts/test.sh builds it) and a headless X server.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${ORBEL_TEST_BUILD_DIR:-$top/build-test}"
out="${1:-$build/screenshots}"
program="$build/tests/tst_src_GUI_parametersview"
if [ ! -x "$program" ]; then
  echo "Build the tests first (scripts/test.sh or cmake --build $build)." >&2
  exit 1
fi
mkdir -p "$out"
ORBEL_SCREENSHOT_DIR="$(cd "$out" && pwd)" ASAN_OPTIONS=detect_leaks=0 \
  xvfb-run -a -s "-screen 0 1920x1080x24" "$program" screenshots
# One picture with the four side by side, when ImageMagick is there.
if command -v montage >/dev/null; then
  montage "$out"/parameters-original.png "$out"/parameters-low-saturated.png \
    "$out"/parameters-dark.png "$out"/parameters-bw.png \
    -tile 4x1 -geometry +4+4 -background '#202020' "$out/parameters-all.png"
fi
ls -1 "$out"/parameters-*.png
