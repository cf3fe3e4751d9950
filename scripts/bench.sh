#!/usr/bin/env bash
# Builds the benchmarks (release) and runs them under one X server.
# Benchmarks print figures; they never fail the build.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/install-deps.sh"
build="${ORBEL_BENCH_BUILD_DIR:-$top/build-bench}"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DORBEL_BUILD_TESTS=OFF -DORBEL_BUILD_BENCH=ON
cmake --build "$build" -j "$(nproc)"
for b in "$build"/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  xvfb-run -a -s "-screen 0 1920x1080x24" "$b" "$@" || true
done
