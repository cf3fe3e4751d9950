#!/usr/bin/env bash
# Shows the media manager window without media (what to do), then with two
# playlist panels (a movie playing, an image) and the play-mode choices of
# a panel: writes media-manager-empty.png, media-manager.png and
# playlist-modes.png, and the manager opened with F8 from the editor as the
# X server shows it (media-manager-editor.png), and with a QML sketch whose
# item shows the sketch's picture (media-manager-sketch.png), into the
# folder given as the first argument (default:
# screenshots/ in the build folder). Uses the test build (scripts/test.sh
# builds it), ffmpeg for the movie and a headless X server.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${ORBEL_TEST_BUILD_DIR:-$top/build-test}"
out="${1:-$build/screenshots}"
program="$build/tests/tst_src_sources_mediamanagerform"
if [ ! -x "$program" ]; then
  echo "Build the tests first (scripts/test.sh or cmake --build $build)." >&2
  exit 1
fi
mkdir -p "$out"
ORBEL_SCREENSHOT_DIR="$(cd "$out" && pwd)" ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1920x1080x24" "$program" screenshots
ORBEL_SCREENSHOT_DIR="$(cd "$out" && pwd)" ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1920x1080x24" "$build/tests/tst_src_mainwindowmediamanager" canvasPaintsOnBesideTheManager \
  sketchThumbnailShowsItsPicture
ls -1 "$out"/media-manager-empty.png "$out"/media-manager.png "$out"/playlist-modes.png \
  "$out"/media-manager-editor.png "$out"/media-manager-sketch.png
