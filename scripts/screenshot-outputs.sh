#!/usr/bin/env bash
# Writes the windows of the outputs into the folder given as the first
# argument (default: screenshots/ in the build folder):
#   output-window.png          the output window full screen on the second of
#                              three screens (a 2 x 2 grid on test pattern 2,
#                              with the caption strip and the output overlay)
#   output-window-frame.png    the frame other outputs (the pixel output) take
#                              from that window: the picture alone
#   output-settings.png        the output settings dialog, display output current
#   multi-display-panel.png    the multi-display panel, second and third
#                              screens chosen
#   multi-display-desktop.png  the whole desktop, the output window spanning
#                              the second and third screens
#   multi-display-xscreens.png the panel on an X server of two X screens: the
#                              second, out of the output window's reach,
#                              hatched
#   pixelmapping-automap-dmx.png, pixelmapping-automap-pusher.png
#                              the pixel mapping window opened with F7 on an
#                              auto-mapped sensor, DMX or Pixel Pusher on:
#                              the scan controls beside the devices column
# Uses the test build (scripts/test.sh builds it); the test draws on a nested
# desktop of three screens inside a headless X server.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${ORBEL_TEST_BUILD_DIR:-$top/build-test}"
out="${1:-$build/screenshots}"
program="$build/tests/tst_src_mainwindowoutputs"
if [ ! -x "$program" ]; then
  echo "Build the tests first (scripts/test.sh or cmake --build $build)." >&2
  exit 1
fi
mkdir -p "$out"
out="$(cd "$out" && pwd)"
ORBEL_SCREENSHOT_DIR="$out" ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1920x1080x24" "$program" \
  screenshotOutputWindow screenshotResolutionDialog screenshotMultiDisplay \
  cameraSensorControlsReadWholeBesideTheDevices >/dev/null
ORBEL_SCREENSHOT_DIR="$out" ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1920x1080x24" "$build/tests/tst_src_mainwindowxscreens" screenshotPanel >/dev/null
for f in output-window.png output-window-frame.png output-settings.png multi-display-panel.png \
  multi-display-desktop.png multi-display-xscreens.png pixelmapping-automap-dmx.png pixelmapping-automap-pusher.png; do
  ls -1 "$out/$f"
done
