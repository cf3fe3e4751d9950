#!/usr/bin/env bash
# Draws the small interface images of Editor/resources/img with ImageMagick.
# They are our own simple drawings; run this again after changing one.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
out="$top/Editor/resources/img"
mkdir -p "$out/images"
draw() { # size file draw-commands...
  local size="$1" file="$2"; shift 2
  convert -size "$size" xc:none -stroke none "$@" -strip \
    -define png:exclude-chunks=date,time "PNG32:$file"
}

# Group fold button: a triangle pointing down (open group) or right (folded).
draw 16x16 "$out/collapse.png" -fill '#e6e6e6' -draw "polygon 3,5 13,5 8,11"
draw 16x16 "$out/expand.png" -fill '#e6e6e6' -draw "polygon 5,3 11,8 5,13"

# Colour editor mode buttons: three channel dots, and a hue wheel with a grey core.
draw 20x20 "$out/images/rgba_icon.png" \
  -fill '#e03c3c' -draw "circle 10,6 10,10" \
  -fill '#3cc85a' -draw "circle 6,13 6,17" \
  -fill '#4678e6' -draw "circle 14,13 14,17"
convert -size 20x20 xc:black -colorspace HSL \
  -channel R -fx "atan2(j-9.5,i-9.5)/(2*pi)+0.5" -channel G -fx 1.0 -channel B -fx 0.5 +channel \
  -colorspace sRGB \
  \( -size 20x20 xc:black -fill white -draw "circle 9.5,9.5 9.5,0.5" \) \
  -alpha off -compose copy_opacity -composite \
  -fill '#303030' -draw "circle 9.5,9.5 9.5,5.5" -strip \
  -define png:exclude-chunks=date,time "PNG32:$out/images/hsla_icon.png"

# Side and editing switches: a two-way arrow between the halves.
draw 24x24 "$out/images/io_btn_icon.png" -fill '#e6e6e6' \
  -draw "polygon 2,12 8,6 8,10 16,10 16,6 22,12 16,18 16,14 8,14 8,18"
draw 24x24 "$out/images/sm_btn_icon.png" -fill '#e6e6e6' \
  -draw "polygon 12,2 18,8 14,8 14,16 18,16 12,22 6,16 10,16 10,8 6,8"

# Slide box title: a chevron pointing down.
draw 16x16 "$out/images/slideDown.png" -fill none -stroke '#e6e6e6' -strokewidth 2 \
  -draw "polyline 3,6 8,11 13,6"
