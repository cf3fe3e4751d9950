#!/usr/bin/env bash
# Names every call of Qt's image format conversions and smooth scalings made
# outside ImageConversion (Editor/src/utils/imageconversion.h), one file:line
# each, and fails when there is any. Qt 5.15 may spread those calls over its
# thread pool, whose wait can corrupt the caller's stack; the helper keeps the
# work in the calling thread. Its own test calls Qt directly, as the reference.
# Usage: check-image-calls.sh [source folder]
set -euo pipefail
top="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
cd "$top"

calls='convertToFormat|[.>]convertTo\(|SmoothTransformation|convertToColorSpace|convertedToColorSpace|applyColorTransform|setScaledSize'
allowed='^(Editor/src/utils/imageconversion\.(h|cpp)|tests/src/utils/tst_imageconversion\.cpp):'

found="$(grep -rnE --include='*.cpp' --include='*.h' "$calls" Editor FFGLAgent platform tests bench \
  | grep -vE "$allowed" || true)"
if [ -n "$found" ]; then
  echo "Qt image conversions or smooth scalings called directly; use ImageConversion instead:"
  printf '%s\n' "$found"
  exit 1
fi
echo "No direct Qt image conversions or smooth scalings."
