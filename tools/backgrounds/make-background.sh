#!/bin/sh
# Draws web/backgrounds/background_1.jpg, the picture behind the whole interface: a light wash of the page
# colour #f3f5e3 with two soft glows of the brand colour #02a79e and a faint grain that also hides banding.
# Needs ImageMagick 6 (`convert`). Usage: tools/backgrounds/make-background.sh [output.jpg]
set -eu
out=${1:-"$(dirname "$0")/../../web/backgrounds/background_1.jpg"}
mkdir -p "$(dirname "$out")"

# A brand-coloured glow W x H whose opacity falls smoothly from $3 in the middle to nothing at the edges.
glow() {
  printf '%s\n' "( -size $1x$2 xc:#02a79e ( -size 1000x1000 radial-gradient:white-black -evaluate pow 1.8" \
    "-resize $1x$2! -evaluate multiply $3 ) -alpha off -compose CopyOpacity -composite )"
}

# One pipeline, so the soft edges keep 16-bit precision until the final write.
# shellcheck disable=SC2046 # the glow clauses are meant to split into words
convert -size 1920x1080 gradient:'#f6f7e9-#eff3e2' \
  $(glow 2000 1400 0.20) -compose over -geometry +600-700 -composite \
  $(glow 1800 1200 0.14) -compose over -geometry -800+450 -composite \
  \( -size 1920x1080 xc:gray50 -seed 7 -attenuate 0.5 +noise Gaussian -colorspace Gray \
     -channel A -evaluate set 6% +channel \) \
  -compose soft-light -composite \
  -strip -sampling-factor 4:2:0 -interlace JPEG -quality 82 "$out"
