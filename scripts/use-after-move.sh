#!/usr/bin/env bash
# Reads the sources of ours in a build's compile database with clang-tidy's
# bugprone-use-after-move: a value used after it was moved from, also where
# the move and the use stand in one call whose arguments may be evaluated in
# any order (GCC and clang order them differently, so a test can pass with
# one and crash with the other). Only sources that can move are read: those
# that name std::move or std::forward, and those that include a header of
# ours that does; the others cannot hold the fault, and reading them would
# take most of the time. The exit status is non-zero when it finds one.
# Usage: scripts/use-after-move.sh <build folder> [jobs]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:?usage: $0 <build folder> [jobs]}"
jobs="${2:-$(nproc)}"
folders=("$top/Editor" "$top/platform" "$top/FFGLAgent" "$top/tests" "$top/bench")
moves='std::(move|forward)\b'

mapfile -t sources < <(grep -rlE "$moves" "${folders[@]}" --include='*.cpp' --include='*.c' || true)
while IFS= read -r header; do
  name="$(basename "$header")"
  mapfile -t -O "${#sources[@]}" sources < <(grep -rlF "$name\"" "${folders[@]}" --include='*.cpp' || true)
done < <(grep -rlE "$moves" "${folders[@]}" --include='*.h' --include='*.hpp' || true)
[ "${#sources[@]}" -gt 0 ] || exit 0

# One anchored pattern per source, each once.
mapfile -t patterns < <(printf '%s\n' "${sources[@]}" | sort -u | sed 's/[.[\*^$+?(){}|]/\\&/g; s/^/^/; s/$/$/')
exec run-clang-tidy -quiet -p "$build" -j "$jobs" \
  -config="{Checks: '-*,bugprone-use-after-move', WarningsAsErrors: '*'}" \
  -header-filter="^$top/(Editor|platform|FFGLAgent|tests|bench)/" "${patterns[@]}"
