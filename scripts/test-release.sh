#!/usr/bin/env bash
# Builds the configuration users run (what scripts/run.sh builds: the default
# compiler, optimised, no sanitizers) together with the tests, and runs every
# test headless under one X server of its own. CI runs the sanitizer
# configuration only (scripts/test.sh); run this before merging changes that
# touch numerics, logging, build settings or anything a compiler may treat
# differently. The exit status is CTest's. Arguments go to CTest.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/install-deps.sh"

build="${ORBEL_RELEASE_TEST_BUILD_DIR:-$top/build-release-test}"
jobs="$(nproc)"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORBEL_BUILD_TESTS=ON
cmake --build "$build" -j "$jobs"

export QT_QPA_PLATFORM=xcb
cd "$build"
exec "$top/scripts/with-xserver.sh" -s 1920x1080x24 \
  ctest --output-on-failure -j "$jobs" "$@"
