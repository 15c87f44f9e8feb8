#!/usr/bin/env bash
# Draws the product icon (the logo mark) with ImageMagick. Run once; the PNG is committed.
set -euo pipefail
cd "$(dirname "$0")"
convert -size 1024x1024 xc:none \
  -fill '#2563eb' -draw 'roundrectangle 64,64 959,959 200,200' \
  -fill none -stroke white -strokewidth 64 \
  -draw 'stroke-linecap round stroke-linejoin round polyline 300,420 660,420 580,340' \
  -draw 'stroke-opacity 0.85 stroke-linecap round stroke-linejoin round polyline 724,604 364,604 444,684' \
  -resize 128x128 -depth 8 -strip -define png:exclude-chunks=date,time icon.png
