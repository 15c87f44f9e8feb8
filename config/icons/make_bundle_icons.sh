#!/usr/bin/env bash
# Makes the icons the packaged application carries from the one drawing in make_icon.sh:
# 32x32.png, 128x128.png, 128x128@2x.png (256 pixels), icon.icns and icon.ico, in OUT_DIR.
#   config/icons/make_bundle_icons.sh OUT_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:?usage: make_bundle_icons.sh OUT_DIR}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# png2icns takes only 8-bit RGBA pictures, so each size is drawn as one.
for size in 16 32 48 128 256 512; do
  bash "$here/make_icon.sh" "PNG32:$work/$size.png" "$size"
done
cp "$work/32.png" "$out/32x32.png"
cp "$work/128.png" "$out/128x128.png"
cp "$work/256.png" "$out/128x128@2x.png"
png2icns "$out/icon.icns" "$work/32.png" "$work/128.png" "$work/256.png" "$work/512.png" >/dev/null
convert "$work/16.png" "$work/32.png" "$work/48.png" "$work/256.png" "$out/icon.ico"
