#!/usr/bin/env bash
# Shows the editor's main window as a user sees it after start: with a new
# project (mainwindow-new.png), with a 3 x 3 grid showing one picture
# (mainwindow-grid.png), and with that grid's file asking an output frame,
# a volume and an opacity the load has to change, over which the load's
# report tells what became of them (mainwindow-loadreport.png), in the
# folder given as the first argument (default: screenshots/ in the build
# folder). Uses the test build (scripts/test.sh
# builds it): the program itself, and the end-to-end test in its screenshot
# mode to write the grid project. Runs on a headless X server of 1280x800.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${ORBEL_TEST_BUILD_DIR:-$top/build-test}"
out="${1:-$build/screenshots}"
program="$build/Editor/Orbel2Pro"
writer="$build/tests/tst_e2e_editorsession"
for f in "$program" "$writer"; do
  if [ ! -x "$f" ]; then
    echo "Build the tests first (scripts/test.sh or cmake --build $build)." >&2
    exit 1
  fi
done
mkdir -p "$out"
out="$(cd "$out" && pwd)"

screen=1280x800
if [ -z "${ORBEL_SCREENSHOT_XVFB:-}" ]; then
  exec env ORBEL_SCREENSHOT_XVFB=1 xvfb-run -a -s "-screen 0 ${screen}x24" "$0" "$out"
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=detect_leaks=0

ORBEL_SCREENSHOT_DIR="$work" "$writer" screenshotProject >"$work/writer.log" 2>&1 || {
  cat "$work/writer.log" >&2
  exit 1
}

# Captures the screen once it has shown the same picture five times in a
# row: the window's last repaints after the start reach the screen a while
# after the log says so (longer in a sanitizer build). Each capture takes a
# while, which paces the loop.
capture_settled() {
  local raw="$1" png="$2" last="" now same=0 i
  for i in $(seq 1 100); do
    import -window root -depth 8 "rgb:$raw"
    now="$(md5sum <"$raw")"
    if [ "$now" = "$last" ]; then
      same=$((same + 1))
      [ "$same" -ge 4 ] && break
    else
      same=0
    fi
    last="$now"
  done
  convert -size "$screen" -depth 8 "rgb:$raw" "$png"
}

# Starts the editor on a project file (empty: a new project) in folders of
# its own, waits until its start is complete (or, when a third argument is
# given, until a window of that title shows: a load that tells what it
# changed completes its start only once its message is answered) and its
# canvas has painted, captures the screen and ends the editor.
shoot() {
  local project="$1" png="$2" title="${3:-}" root="$work/$(basename "$2" .png)"
  local awaited="Start complete"
  [ -n "$title" ] && awaited="Loading project"
  mkdir -p "$root/home" "$root/config" "$root/data" "$root/runtime"
  chmod 700 "$root/runtime"
  mkfifo "$root/log"
  HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data" \
    XDG_RUNTIME_DIR="$root/runtime" QT_QPA_PLATFORM=xcb \
    "$program" ${project:+"$project"} --disablerestore >"$root/log" 2>&1 &
  local pid=$! started="" painted="" line
  exec 3<"$root/log"
  while [ -z "$started" ] || [ -z "$painted" ]; do
    if ! IFS= read -r -t 180 -u 3 line; then
      echo "The editor did not finish its start on ${project:-a new project}." >&2
      kill "$pid" 2>/dev/null || true
      exec 3<&-
      return 1
    fi
    case "$line" in
      *"$awaited"*) started=1 ;;
      *"OpenGL version:"*) painted=1 ;;
    esac
  done
  if [ -n "$title" ]; then
    local i
    for i in $(seq 1 120); do
      xdotool search --name "$title" >/dev/null 2>&1 && break
      sleep 0.5
    done
  fi
  capture_settled "$root/screen.rgb" "$out/$png"
  kill -TERM "$pid"
  wait "$pid" || true
  exec 3<&-
  echo "$out/$png"
}

# The grid's file asking a frame of 40000 x 30000 pixels (the header's
# width and height, little-endian, 42 bytes in), a volume of -0.5 and an
# opacity of 1.0039 (the doubles after their names in the block PTYS).
python3 - "$work/grid.orb" "$work/changed.orb" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], 'rb').read())
data[42:50] = struct.pack('<ii', 40000, 30000)
for name, value in (('GVOL', -0.5), ('GOPCTY', 1.0039)):
    at = data.index(name.encode('utf-16-be')) + 2 * len(name) + 5
    data[at:at + 8] = struct.pack('>d', value)
open(sys.argv[2], 'wb').write(data)
PY

shoot "" mainwindow-new.png
shoot "$work/grid.orb" mainwindow-grid.png
shoot "$work/changed.orb" mainwindow-loadreport.png '^Loading\.\.\.$'
