#!/usr/bin/env bash
# Shows the capture settings dialog for a capture card of the tests' own
# listing (capture-settings-device.png) and for a screen
# (capture-settings-screen.png), and the media link dialog with its recent
# links closed and open (media-link.png, media-link-recent.png), in the
# folder given as the first argument (default: screenshots/ in the build
# folder). Uses the test build (scripts/test.sh builds it) and a headless X
# server.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${ORBEL_TEST_BUILD_DIR:-$top/build-test}"
out="${1:-$build/screenshots}"
for program in tst_src_sources_capturesettingsform tst_src_sources_openlinkform; do
  if [ ! -x "$build/tests/$program" ]; then
    echo "Build the tests first (scripts/test.sh or cmake --build $build)." >&2
    exit 1
  fi
done
mkdir -p "$out"
for program in tst_src_sources_capturesettingsform tst_src_sources_openlinkform; do
  ORBEL_SCREENSHOT_DIR="$(cd "$out" && pwd)" ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 1600x900x24" "$build/tests/$program" screenshot >/dev/null
done
ls -1 "$out"/capture-settings-device.png "$out"/capture-settings-screen.png "$out"/media-link.png \
  "$out"/media-link-recent.png
