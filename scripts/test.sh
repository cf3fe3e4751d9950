#!/usr/bin/env bash
# Installs what is missing, builds the test configuration (clang with
# AddressSanitizer, UndefinedBehaviorSanitizer and the libFuzzer targets) and
# runs every test headless. Each test program starts an X server of its own
# (tests/CMakeLists.txt); the one started here serves whatever else CTest
# runs.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/install-deps.sh"

build="${ORBEL_TEST_BUILD_DIR:-$top/build-test}"
jobs="$(nproc)"
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug \
  -DORBEL_SANITIZE=ON -DORBEL_BUILD_FUZZ=ON -DORBEL_BUILD_TESTS=ON
cmake --build "$build" -j "$jobs"
# A value used after it was moved from, which no compiler warns about (the
# order of a call's arguments is the compiler's choice, so a test may pass
# with clang and crash with GCC); judged before the tests, told after them.
moves=0
"$top/scripts/use-after-move.sh" "$build" "$jobs" >"$build/use-after-move.log" 2>&1 || moves=$?

export QT_QPA_PLATFORM=xcb
export ASAN_OPTIONS=detect_leaks=0
cd "$build"
status=0
"$top/scripts/with-xserver.sh" -s 1920x1080x24 \
  ctest --output-on-failure -j "$jobs" "$@" || status=$?
# A failing GUI test's output runs to thousands of lines; the checks that
# failed are repeated last, where a reader of the log's end finds them.
if [ "$status" -ne 0 ] && [ -r Testing/Temporary/LastTest.log ]; then
  echo "=== failed checks (from Testing/Temporary/LastTest.log) ==="
  # A location line is kept only where it ends a failure, not a skip.
  awk '/^(FAIL!|XPASS|QFATAL)/ { print; open = 1; next }
       open && /^   (Actual|Expected)/ { print; next }
       open && /^   Loc: / { print; open = 0 }' Testing/Temporary/LastTest.log \
    | cut -c 1-400 | head -n 120
fi
if [ "$moves" -ne 0 ]; then
  echo "=== use after move (clang-tidy bugprone-use-after-move, $build/use-after-move.log) ==="
  grep -A4 "bugprone-use-after-move\|error:" "$build/use-after-move.log" | head -n 80 || true
  [ "$status" -ne 0 ] || status=1
fi
# The script's exit status is CTest's, or 1 when CTest passed but a value
# is used after its move.
exit "$status"
