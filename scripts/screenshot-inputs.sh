#!/usr/bin/env bash
# Shows the main window with a QML sketch on its slice (the sketch's own
# window beside it) and the Source menu open at the QML sketches
# (inputs-sketches.png), at the texture senders of other programs, with
# one sender running (inputs-senders.png), at the existing sources, the
# sketch's playlist among them (inputs-existing.png), the sketch's section
# of the input settings (inputs-qmlsection.png), at the existing sources
# while a file whose lists none of its slices show is open (its two lists,
# inputs-existing-unshown.png) and after Project > New (none,
# inputs-existing-new.png), and at the capture
# devices with
# cameras and capture devices of the test's own (inputs-capture.png), and an
# agent's window with an agent-bound source on its slice, the position row
# in its settings (inputs-agent-position.png), in the folder given as the first
# argument (default: screenshots/ in the build folder). Uses the test build
# (scripts/test.sh builds it) and a headless X server.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${ORBEL_TEST_BUILD_DIR:-$top/build-test}"
out="${1:-$build/screenshots}"
program="$build/tests/tst_src_mainwindowinputs"
if [ ! -x "$program" ]; then
  echo "Build the tests first (scripts/test.sh or cmake --build $build)." >&2
  exit 1
fi
mkdir -p "$out"
ORBEL_SCREENSHOT_DIR="$(cd "$out" && pwd)" ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1600x900x24" "$program" screenshot screenshotCapture agentPositionRowReadsWhole >/dev/null
ls -1 "$out"/inputs-sketches.png "$out"/inputs-senders.png "$out"/inputs-existing.png "$out"/inputs-qmlsection.png \
  "$out"/inputs-existing-unshown.png "$out"/inputs-existing-new.png "$out"/inputs-capture.png "$out"/inputs-agent-position.png
