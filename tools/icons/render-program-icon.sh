#!/bin/sh
# Renders the program icon host/resources/icon/tarnwick.svg into the hicolor theme sizes the desktop shell
# installs and embeds (host/resources/icon/hicolor/<N>x<N>/apps/app.tarnwick.tarnwick.png, 32-bit RGBA) and
# into the page icon web/iconColor5.png (192 x 192). Needs rsvg-convert (librsvg2-bin).
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
svg="$root/host/resources/icon/tarnwick.svg"

for size in 16 24 32 48 64 256; do
  dir="$root/host/resources/icon/hicolor/${size}x${size}/apps"
  mkdir -p "$dir"
  rsvg-convert --width "$size" --height "$size" --format png "$svg" --output "$dir/app.tarnwick.tarnwick.png"
done
rsvg-convert --width 192 --height 192 --format png "$svg" --output "$root/web/iconColor5.png"
