#!/usr/bin/env bash
# Draws the product icon (the logo mark) with ImageMagick at SIZE pixels square into OUT. Run with
# no arguments it writes the window icon, icon.png at 128, which is committed; the build draws the
# bundle icons with it (make_bundle_icons.sh), so every size comes from this one drawing.
#   config/icons/make_icon.sh [OUT SIZE]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/icon.png}
size=${2:-128}
convert -size 1024x1024 xc:none \
  -fill '#2563eb' -draw 'roundrectangle 64,64 959,959 200,200' \
  -fill none -stroke white -strokewidth 64 \
  -draw 'stroke-linecap round stroke-linejoin round polyline 300,420 660,420 580,340' \
  -draw 'stroke-opacity 0.85 stroke-linecap round stroke-linejoin round polyline 724,604 364,604 444,684' \
  -resize "${size}x${size}" -depth 8 -strip -define png:exclude-chunks=date,time "$out"
