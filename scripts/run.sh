#!/usr/bin/env bash
# Installs what is missing, builds the editor (release) and starts it.
# Arguments are passed to the editor (a project file, --disablerestore, ...).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/install-deps.sh"

build="${ORBEL_BUILD_DIR:-$top/build}"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORBEL_BUILD_TESTS=OFF
cmake --build "$build" -j "$(nproc)"
exec "$build/Editor/Orbel2Pro" "$@"
