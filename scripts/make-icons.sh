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

# Strip settings button: a gear with eight teeth and a hole.
convert -size 16x16 xc:none -stroke none -fill '#e6e6e6' -draw "polygon 12.5,6.0 14.7,6.2 14.7,8.8 12.5,9.0 12.1,9.9 13.5,11.7 11.7,13.5 9.9,12.1 9.0,12.5 8.8,14.7 6.2,14.7 6.0,12.5 5.1,12.1 3.3,13.5 1.5,11.7 2.9,9.9 2.5,9.0 0.3,8.8 0.3,6.2 2.5,6.0 2.9,5.1 1.5,3.3 3.3,1.5 5.1,2.9 6.0,2.5 6.2,0.3 8.8,0.3 9.0,2.5 9.9,2.9 11.7,1.5 13.5,3.3 12.1,5.1" \
  \( -size 16x16 xc:none -fill black -draw "circle 7.5,7.5 7.5,10" \) -compose DstOut -composite -strip \
  -define png:exclude-chunks=date,time "PNG32:$out/images/settings.png"

# Corner marks of the current slice on the canvas (16 x 16, centred on the
# corner): an L opening towards the inside of the slice.
cursors="$top/Editor/resources/cursor"
mkdir -p "$cursors"
corner() { # file polyline
  draw 16x16 "$1" -fill none -stroke '#ffffff' -strokewidth 2 -draw "polyline $2"
}
corner "$out/cor_tl.png" "14,8 8,8 8,14"
corner "$out/cor_tr.png" "2,8 8,8 8,14"
corner "$out/cor_dr.png" "2,8 8,8 8,2"
corner "$out/cor_dl.png" "14,8 8,8 8,2"

# Canvas cursors: an arrow with its tip at (0, 0), the same with a plus for
# adding to the selection, and a four-way arrow centred on (7, 7) for panning.
arrow="polygon 0,0 0,15 4,11 7,17 9,16 6,10 11,10"
draw 20x20 "$cursors/mouse-normal.png" -fill white -stroke black -strokewidth 1 -draw "$arrow"
draw 20x20 "$cursors/mouse-normal_plus.png" -fill white -stroke black -strokewidth 1 -draw "$arrow" \
  -stroke none -fill black -draw "rectangle 12,14 19,17" -draw "rectangle 14,12 17,19" \
  -fill white -draw "rectangle 13,15 18,16" -draw "rectangle 15,13 16,18"
draw 15x15 "$cursors/mouse-scroll.png" -fill white -stroke black -strokewidth 1 \
  -draw "polygon 7,0 10,3 8,3 8,6 11,6 11,4 14,7 11,10 11,8 8,8 8,11 10,11 7,14 4,11 6,11 6,8 3,8 3,10 0,7 3,4 3,6 6,6 6,3 4,3"

# Buttons above the canvas (46 x 46): a slice, a triangle slice, the custom
# shapes menu and the removal of the current slice.
draw 46x46 "$out/images/addAreaIcon.png" -fill none -stroke '#e6e6e6' -strokewidth 2 \
  -draw "polygon 10,12 36,9 38,36 8,34" -stroke none -fill '#e6e6e6' -draw "rectangle 30,28 40,30" -draw "rectangle 34,24 36,34"
draw 46x46 "$out/images/addTriAreaIcon.png" -fill none -stroke '#e6e6e6' -strokewidth 2 \
  -draw "polygon 23,8 38,36 8,36" -stroke none -fill '#e6e6e6' -draw "rectangle 30,28 40,30" -draw "rectangle 34,24 36,34"
draw 70x46 "$out/images/addCustomIcon.png" -fill none -stroke '#e6e6e6' -strokewidth 2 \
  -draw "circle 20,23 20,11" -draw "polygon 40,12 52,18 52,30 40,36" \
  -stroke none -fill '#e6e6e6' -draw "polygon 58,20 66,20 62,26"
draw 46x46 "$out/images/deleteArea.png" -fill none -stroke '#e6e6e6' -strokewidth 2 \
  -draw "polygon 10,12 36,9 38,36 8,34" -stroke '#e05050' -strokewidth 3 -draw "line 16,16 30,30" -draw "line 30,16 16,30"

# Custom slice shapes (24 x 24): the outline of the mask each entry makes.
shape() { # file draw-command
  draw 24x24 "$1" -fill none -stroke '#e6e6e6' -strokewidth 2 -draw "$2"
}
shape "$out/images/addTriMaskAreaIcon.png" "polygon 12,3 21,20 3,20"
shape "$out/images/addPentagonMaskAreaIcon.png" "polygon 12,3 21,10 17,21 7,21 3,10"
shape "$out/images/addHexagonMaskAreaIcon.png" "polygon 7,3 17,3 22,12 17,21 7,21 2,12"
shape "$out/images/addCircleMaskAreaIcon.png" "circle 12,12 12,3"
shape "$out/images/addKinectIcon.png" "circle 12,6 12,3"
draw 24x24 "$out/images/addSensorMatrixIcon.png" -fill '#e6e6e6' \
  -draw "circle 6,6 6,8" -draw "circle 18,6 18,8" -draw "circle 6,18 6,20" -draw "circle 18,18 18,20"
draw 24x24 "$out/images/addSensorAutoIcon.png" -fill none -stroke '#e6e6e6' -strokewidth 2 \
  -draw "circle 12,12 12,4" -stroke none -fill '#e6e6e6' -draw "circle 12,12 12,9"

# Movie transport (24 x 24): loop begin and end brackets, to the start,
# a second back, play, pause and a second on.
transport() { # file draw-arguments...
  local file="$1"; shift
  draw 24x24 "$file" -fill '#e6e6e6' "$@"
}
transport "$out/images/beginLoop.png" -draw "rectangle 5,4 7,20" -draw "rectangle 5,4 11,6" -draw "rectangle 5,18 11,20" \
  -draw "polygon 12,8 19,12 12,16"
transport "$out/images/endLoop.png" -draw "rectangle 17,4 19,20" -draw "rectangle 13,4 19,6" -draw "rectangle 13,18 19,20" \
  -draw "polygon 12,8 5,12 12,16"
transport "$out/images/tobegin.png" -draw "rectangle 5,5 7,19" -draw "polygon 19,5 8,12 19,19"
transport "$out/images/prevframe.png" -draw "polygon 12,5 4,12 12,19" -draw "polygon 20,5 12,12 20,19"
transport "$out/images/play.png" -draw "polygon 7,4 19,12 7,20"
transport "$out/images/pause.png" -draw "rectangle 6,5 10,19" -draw "rectangle 14,5 18,19"
transport "$out/images/nextframe.png" -draw "polygon 4,5 12,12 4,19" -draw "polygon 12,5 20,12 12,19"

# Settings tabs (24 x 38): input, output and other settings of the slice.
tab() { # file draw-command
  draw 24x38 "$1" -fill none -stroke '#e6e6e6' -strokewidth 2 -draw "$2"
}
tab "$out/input_icon.png" "polyline 3,19 15,19 11,14 15,19 11,24"
tab "$out/output_icon.png" "polyline 9,19 21,19 17,14 21,19 17,24"
tab "$out/effects_icon.png" "circle 12,19 12,12"

# Editing tool buttons (24 x 24): Select (an arrow), Transform (a frame
# with its handles), Color (three overlapping discs).
draw 24x24 "$out/move_btn_icon.png" -fill '#e6e6e6' -draw "polygon 6,2 6,20 10,16 13,22 16,21 13,15 19,15"
draw 24x24 "$out/images/trans_btn_icon.png" -fill none -stroke '#e6e6e6' -strokewidth 1 \
  -draw "rectangle 5,5 19,19" -stroke none -fill '#e6e6e6' \
  -draw "rectangle 2,2 7,7" -draw "rectangle 17,2 22,7" -draw "rectangle 2,17 7,22" -draw "rectangle 17,17 22,22"
draw 24x24 "$out/images/color_btn_icon.png" \
  -fill '#e03c3ccc' -draw "circle 12,8 12,2" -fill '#3cc85acc' -draw "circle 8,15 8,9" \
  -fill '#4678e6cc' -draw "circle 16,15 16,9"

# Warp tool button (24 x 24): a lattice bent in the middle.
draw 24x24 "$out/images/warp_btn_icon.png" -fill none -stroke '#e6e6e6' -strokewidth 1.5 \
  -draw "bezier 3,3 12,8 21,3" -draw "bezier 3,12 12,17 21,12" -draw "bezier 3,21 12,24 21,21" \
  -draw "line 3,3 3,21" -draw "bezier 12,5.5 14,12 12,22.5" -draw "line 21,3 21,21"

# Select tool modes (24 x 24): plain picking, a rubber-band rectangle, a
# free-hand outline.
draw 24x24 "$out/images/selectNormal.png" -fill '#e6e6e6' -draw "polygon 6,2 6,20 10,16 13,22 16,21 13,15 19,15"
draw 24x24 "$out/images/selectRect.png" -fill none -stroke '#e6e6e6' -strokewidth 2 \
  -draw "line 3,4 9,4" -draw "line 14,4 21,4" -draw "line 21,4 21,10" -draw "line 21,14 21,20" \
  -draw "line 21,20 15,20" -draw "line 10,20 3,20" -draw "line 3,20 3,14" -draw "line 3,10 3,4"
draw 24x24 "$out/images/selectFree.png" -fill none -stroke '#e6e6e6' -strokewidth 2 \
  -draw "polyline 4,12 7,5 13,3 20,6 18,12 21,18 14,21 8,18 4,12"

# Transform handles (24 x 24, green): side arrows, diagonal arrows, the
# pivot and the rotation arc.
green='#3cc85a'
draw 24x24 "$out/images/updown_arr_green.png" -fill "$green" \
  -draw "polygon 12,1 18,8 14,8 14,16 18,16 12,23 6,16 10,16 10,8 6,8"
draw 24x24 "$out/images/leftright_arr_green.png" -fill "$green" \
  -draw "polygon 1,12 8,6 8,10 16,10 16,6 23,12 16,18 16,14 8,14 8,18"
draw 24x24 "$out/images/diag_arr_geen.png" -fill "$green" \
  -draw "polygon 22,2 21,11 18,8 8,18 11,21 2,22 3,13 6,16 16,6 13,3"
draw 24x24 "$out/images/diag2_arr_geen.png" -fill "$green" \
  -draw "polygon 2,2 11,3 8,6 18,16 21,13 22,22 13,21 16,18 6,8 3,11"
draw 24x24 "$out/images/anchor_green.png" -fill none -stroke "$green" -strokewidth 2 \
  -draw "circle 12,12 12,5" -draw "line 12,1 12,23" -draw "line 1,12 23,12"
draw 24x24 "$out/images/rotate_green.png" -fill none -stroke "$green" -strokewidth 3 \
  -draw "arc 4,4 20,20 200,90" -stroke none -fill "$green" -draw "polygon 1,14 5,6 10,13"

# Shape tool buttons (24 x 24): Split (a slice pulled apart along a cut),
# Bezier (a curve with the handles of its ends; the mask Bezier tool shows
# it too), Blend (a slice whose right side fades out).
draw 24x24 "$out/split_btn_icon.png" -fill none -stroke '#e6e6e6' -strokewidth 2 \
  -draw "polygon 3,5 11,4 8,20 2,19" -draw "polygon 14,4 22,5 22,19 11,20"
draw 24x24 "$out/images/bezier_btn_icon.png" -fill none -stroke '#e6e6e6' -strokewidth 2 \
  -draw "path 'M 3,20 C 6,4 18,20 21,4'" -strokewidth 1 -draw "line 3,20 6,4" -draw "line 21,4 18,20" \
  -stroke none -fill '#e6e6e6' -draw "circle 6,4 6,6" -draw "circle 18,20 18,22"
draw 24x24 "$out/images/blend_btn_icon.png" -fill none -stroke '#e6e6e6' -strokewidth 2 \
  -draw "rectangle 3,5 21,19" -stroke none \
  -fill '#e6e6e6e0' -draw "rectangle 4,6 12,18" -fill '#e6e6e6a0' -draw "rectangle 13,6 15,18" \
  -fill '#e6e6e660' -draw "rectangle 16,6 17,18" -fill '#e6e6e630' -draw "rectangle 18,6 20,18"

# Mask tools (24 x 24): Edit (a mask outline with a plus), Bitmap (a
# picture with a hole cut in it); the Bezier button is the shape tools'.
draw 24x24 "$out/images/edit_btn_icon.png" -fill none -stroke '#e6e6e6' -strokewidth 2 \
  -draw "polygon 3,18 8,4 17,7 13,17" -stroke none -fill '#e6e6e6' -draw "rectangle 15,18 23,20" -draw "rectangle 18,15 20,23"
draw 24x24 "$out/images/imageMaskTool.png" -fill '#e6e6e6' -draw "rectangle 3,4 21,20" \
  -fill '#1e1e1e' -draw "circle 12,12 12,7"

# Mask tool options (46 x 46): add and delete a mask point; the three point
# types (corner, free handles, handles on one line); add an image mask, add
# a depth mask, delete the mask, fit the mask to the frame.
draw 46x46 "$out/images/plusPoint.png" -fill none -stroke '#e6e6e6' -strokewidth 2 \
  -draw "polyline 8,34 20,14 36,22" -stroke none -fill '#e6e6e6' -draw "circle 20,14 20,18" \
  -draw "rectangle 27,33 39,35" -draw "rectangle 32,28 34,40"
draw 46x46 "$out/images/delPoint.png" -fill none -stroke '#e6e6e6' -strokewidth 2 \
  -draw "polyline 8,34 20,14 36,22" -stroke none -fill '#e6e6e6' -draw "circle 20,14 20,18" \
  -fill '#e05050' -draw "rectangle 27,33 39,35"
draw 46x46 "$out/images/linearCorner.png" -fill none -stroke '#e6e6e6' -strokewidth 2 \
  -draw "polyline 8,36 23,12 38,36" -stroke none -fill '#e6e6e6' -draw "circle 23,12 23,15"
draw 46x46 "$out/images/bezier1.png" -fill none -stroke '#e6e6e6' -strokewidth 2 \
  -draw "bezier 6,36 12,18 14,14 23,14" -draw "bezier 23,14 32,24 36,28 40,36" -strokewidth 1 \
  -draw "line 23,14 13,8" -draw "line 23,14 33,26" -stroke none -fill '#e6e6e6' \
  -draw "circle 23,14 23,17" -draw "circle 13,8 13,10" -draw "circle 33,26 33,28"
draw 46x46 "$out/images/bezier2.png" -fill none -stroke '#e6e6e6' -strokewidth 2 \
  -draw "bezier 6,36 8,20 14,14 23,14" -draw "bezier 23,14 32,14 38,20 40,36" -strokewidth 1 \
  -draw "line 11,14 35,14" -stroke none -fill '#e6e6e6' \
  -draw "circle 23,14 23,17" -draw "circle 11,14 11,16" -draw "circle 35,14 35,16"
draw 46x46 "$out/images/addImage.png" -fill none -stroke '#e6e6e6' -strokewidth 2 \
  -draw "rectangle 7,9 33,33" -draw "polyline 9,31 17,21 23,27 27,23 31,31" -stroke none -fill '#e6e6e6' \
  -draw "rectangle 30,34 42,36" -draw "rectangle 35,29 37,41"
draw 46x46 "$out/images/addKinectMask.png" -fill none -stroke '#e6e6e6' -strokewidth 2 \
  -draw "circle 20,12 20,7" -draw "polyline 11,34 13,22 27,22 29,34" -stroke none -fill '#e6e6e6' \
  -draw "rectangle 30,34 42,36" -draw "rectangle 35,29 37,41"
draw 46x46 "$out/images/delImage.png" -fill none -stroke '#e6e6e6' -strokewidth 2 \
  -draw "rectangle 7,9 33,33" -draw "polyline 9,31 17,21 23,27 27,23 31,31" \
  -stroke '#e05050' -strokewidth 3 -draw "line 30,30 40,40" -draw "line 40,30 30,40"
draw 46x46 "$out/images/fitImage.png" -fill none -stroke '#e6e6e6' -strokewidth 2 \
  -draw "rectangle 6,10 40,36" -draw "rectangle 15,16 31,30" \
  -draw "line 7,11 14,15" -draw "line 39,11 32,15" -draw "line 7,35 14,29" -draw "line 39,35 32,29"

# About box picture (511 x 311; its top 50 rows lie above the window and the
# bottom rows carry the name and version): a projector's beam falling on
# three tilted slices.
logo="$top/Editor/resources/images"
mkdir -p "$logo"
convert -size 511x311 xc:black -stroke none \
  -fill '#2a2a2a' -draw "polygon 70,150 300,80 300,220" \
  -fill '#3a3a3a' -draw "circle 70,150 70,138" \
  -fill none -strokewidth 3 \
  -stroke '#c85014' -draw "polygon 300,82 372,96 368,168 296,152" \
  -stroke '#cccccc' -draw "polygon 380,98 440,112 436,176 376,170" \
  -stroke '#8a8a8a' -draw "polygon 302,160 366,176 362,222 298,216" \
  -strip -define png:exclude-chunks=date,time "PNG24:$logo/about_logo.png"

# Window icon: one slice, in the sizes a title bar and a task bar use.
icons="$top/Editor/resources/icons"
mkdir -p "$icons"
convert -size 48x48 xc:none -fill '#c85014' -stroke none \
  -draw "polygon 8,10 40,6 44,40 4,36" -fill '#1e1e1e' -draw "polygon 14,15 35,12 38,34 11,31" \
  -strip -define icon:auto-resize=48,32,16 "$icons/icon.ico"

# Pixel mapping: the wrap orders (36 x 36; columns of LEDs in U or Z order,
# the arrow towards the next line), turned by the program for the other
# directions, and the live view (a grid of sampled colours).
draw 36x36 "$out/images/OrderURight.png" -fill none -stroke '#e6e6e6' -strokewidth 2 \
  -draw "polyline 7,6 7,26 15,26 15,10 23,10 23,30" \
  -stroke none -fill '#e6e6e6' -draw "polygon 27,14 33,18 27,22"
draw 36x36 "$out/images/OrderZRight.png" -fill none -stroke '#e6e6e6' -strokewidth 2 \
  -draw "line 7,6 7,28" -draw "line 15,6 15,28" -draw "line 23,6 23,28" \
  -strokewidth 1 -draw "line 7,28 15,6" -draw "line 15,28 23,6" \
  -stroke none -fill '#e6e6e6' -draw "polygon 27,14 33,18 27,22"
draw 36x36 "$out/images/liveview.png" -stroke none \
  -fill '#e03c3c' -draw "circle 9,9 9,13" -fill '#e6c83c' -draw "circle 18,9 18,13" -fill '#3cc85a' -draw "circle 27,9 27,13" \
  -fill '#3cc8c8' -draw "circle 9,18 9,22" -fill '#4678e6' -draw "circle 18,18 18,22" -fill '#a050e6' -draw "circle 27,18 27,22" \
  -fill '#e6e6e6' -draw "circle 9,27 9,31" -fill '#808080' -draw "circle 18,27 18,31" -fill '#303030' -draw "circle 27,27 27,31"

# Playlists (24 x 24): the panel's switches (video off, sound off), the
# transport to the item's start, stop and to the next item, adding and
# removing media, the start modes (restart, continue, random place) and the
# play modes (once, forward, backward, loop, random); the add menu's kinds.
draw 24x24 "$out/images/hide.png" -fill none -stroke '#e6e6e6' -strokewidth 2 \
  -draw "ellipse 12,12 9,5 0,360" -draw "line 4,20 20,4" -stroke none -fill '#e6e6e6' -draw "circle 12,12 12,14"
draw 24x24 "$out/images/mute.png" -fill '#e6e6e6' -draw "polygon 3,9 8,9 13,4 13,20 8,15 3,15" \
  -fill none -stroke '#e6e6e6' -strokewidth 2 -draw "line 16,9 21,15" -draw "line 21,9 16,15"
transport "$out/images/toStart.png" -draw "rectangle 5,5 7,19" -draw "polygon 18,5 9,12 18,19"
transport "$out/images/stop.png" -draw "rectangle 6,6 18,18"
transport "$out/images/toEnd.png" -draw "rectangle 17,5 19,19" -draw "polygon 5,5 16,12 5,19"
draw 24x24 "$out/images/addMedia.png" -fill none -stroke '#e6e6e6' -strokewidth 2 -draw "rectangle 3,5 15,17" \
  -stroke none -fill '#e6e6e6' -draw "rectangle 14,17 22,19" -draw "rectangle 17,14 19,22"
draw 24x24 "$out/images/delMedia.png" -fill none -stroke '#e6e6e6' -strokewidth 2 -draw "rectangle 3,5 15,17" \
  -stroke none -fill '#e05050' -draw "rectangle 14,17 22,19"
draw 24x24 "$out/images/startRestart.png" -fill '#e6e6e6' -draw "rectangle 4,5 6,19" -draw "polygon 9,5 20,12 9,19"
draw 24x24 "$out/images/startContinue.png" -fill '#e6e6e6' -draw "rectangle 3,11 8,13" -draw "polygon 10,5 21,12 10,19"
draw 24x24 "$out/images/startRandom.png" -fill '#e6e6e6' -draw "circle 5,6 5,8" -draw "circle 5,18 5,20" \
  -draw "polygon 10,5 21,12 10,19"
draw 24x24 "$out/images/playOnce.png" -fill '#e6e6e6' -draw "polygon 4,5 14,12 4,19" -draw "rectangle 16,5 19,19"
draw 24x24 "$out/images/playNext.png" -fill '#e6e6e6' -draw "polygon 3,5 11,12 3,19" -draw "polygon 12,5 20,12 12,19"
draw 24x24 "$out/images/playPrev.png" -fill '#e6e6e6' -draw "polygon 21,5 13,12 21,19" -draw "polygon 12,5 4,12 12,19"
draw 24x24 "$out/images/playLoop.png" -fill none -stroke '#e6e6e6' -strokewidth 2 -draw "arc 4,4 20,20 30,330" \
  -stroke none -fill '#e6e6e6' -draw "polygon 15,4 22,8 15,12"
draw 24x24 "$out/images/playRandom.png" -fill none -stroke '#e6e6e6' -strokewidth 2 \
  -draw "line 3,6 8,6" -draw "line 8,6 16,18" -draw "line 16,18 19,18" -draw "line 3,18 8,18" -draw "line 8,18 16,6" \
  -draw "line 16,6 19,6" -stroke none -fill '#e6e6e6' -draw "polygon 19,2 23,6 19,10" -draw "polygon 19,14 23,18 19,22"
draw 24x24 "$out/images/video.png" -fill '#e6e6e6' -draw "rectangle 2,6 15,18" -draw "polygon 16,12 22,7 22,17"
draw 24x24 "$out/images/image.png" -fill none -stroke '#e6e6e6' -strokewidth 2 -draw "rectangle 3,5 21,19" \
  -stroke none -fill '#e6e6e6' -draw "polygon 5,17 10,10 14,15 16,13 19,17" -draw "circle 16,9 16,10"
draw 24x24 "$out/images/colorSource.png" -fill '#e03c3c' -draw "rectangle 3,4 21,9" \
  -fill '#3cc85a' -draw "rectangle 3,10 21,14" -fill '#4678e6' -draw "rectangle 3,15 21,20"
