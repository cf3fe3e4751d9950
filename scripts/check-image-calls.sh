#!/usr/bin/env bash
# Names every call of Qt's image work that Qt 5.15 may spread over its global
# thread pool, made outside ImageConversion (Editor/src/utils/imageconversion.h),
# one file:line each, and fails when there is any. Waiting for that pool can
# corrupt the caller's stack; the helper keeps the work in the calling thread.
# Its own test calls Qt directly, as the reference, and so does its benchmark,
# as the baseline.
#   - format conversions (convertToFormat, convertTo, colour-space ones);
#   - smooth scalings (QImage and QPixmap scaled/transformed with
#     SmoothTransformation; an image reader's scaled size, which falls back to
#     them for formats that cannot scale while decoding);
#   - QPixmap::fromImage and convertFromImage, which premultiply through the
#     same conversion;
#   - a texture made from an image that the helper has not converted to
#     RGBA8888 in the same line (QOpenGLTexture converts anything else itself).
# Usage: check-image-calls.sh [source folder]
set -euo pipefail
top="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
cd "$top"

calls='convertToFormat|[.>]convertTo\(|SmoothTransformation|convertToColorSpace|convertedToColorSpace|applyColorTransform|setScaledSize|QPixmap::fromImage|convertFromImage'
texture='QOpenGLTexture\((?!QOpenGLTexture::)'
allowed='^(Editor/src/utils/imageconversion\.(h|cpp)|tests/src/utils/tst_imageconversion\.cpp|bench/bench_imageconversion\.cpp):'
folders=(Editor FFGLAgent platform tests bench)

found="$(
  {
    grep -rnE --include='*.cpp' --include='*.h' "$calls" "${folders[@]}" || true
    grep -rnP --include='*.cpp' --include='*.h' "$texture" "${folders[@]}" \
      | grep -v 'ImageConversion::converted(.*Format_RGBA8888)' || true
  } | grep -vE "$allowed" || true
)"
if [ -n "$found" ]; then
  echo "Qt image work that may use Qt's thread pool called directly; use ImageConversion instead:"
  printf '%s\n' "$found"
  exit 1
fi
echo "No direct Qt image conversions, smooth scalings or pixmaps made from images."
