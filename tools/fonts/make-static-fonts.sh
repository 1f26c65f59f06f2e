#!/usr/bin/env bash
# Makes the static Inter faces the interface loads (web/fonts/Inter-<weight>[-italic].woff2) from the
# variable Inter fonts kept beside this script, one face per weight and style that the style sheets
# use, by pinning the weight axis with fontTools' instancer. Run it after changing the weights below
# or the source fonts, and commit its output: the site is also built by plain `vite build` (tests,
# other build folders), which must find the same files without running this.
# Needs Debian's python3-fonttools and python3-brotli (the Makefile's APT_PACKAGES).
# usage: tools/fonts/make-static-fonts.sh [output dir, default web/fonts]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
out=${1:-"$here/../../web/fonts"}
mkdir -p "$out" && out=$(cd "$out" && pwd)
# Weights by style: 400 text, 600 titles and labels (never italic), 700 bold and headings, 900 bold in a
# heading (<strong> is "bolder"); italic only in rich text, so never at 600.
normal_weights="400 600 700 900"
italic_weights="400 700 900"
# Debian's interpreter, where the packages above live (a python3 earlier in PATH may lack them).
python=/usr/bin/python3

"$python" - "$here" "$out" "$normal_weights" "$italic_weights" <<'PY'
import sys
from fontTools.ttLib import TTFont
from fontTools.varLib import instancer

here, out = sys.argv[1], sys.argv[2]
faces = {'': ('Inter-VariableFont_opsz,wght.ttf', sys.argv[3]),
         '-italic': ('Inter-Italic-VariableFont_opsz,wght.ttf', sys.argv[4])}
for style, (source, weights) in faces.items():
    for weight in map(int, weights.split()):
        font = TTFont(f'{here}/{source}')
        static = instancer.instantiateVariableFont(font, {'wght': weight})
        static.flavor = 'woff2'
        # A fixed time stamp, so that running this again on the same sources gives the same bytes.
        static.recalcTimestamp = False
        static['head'].modified = static['head'].created
        path = f'{out}/Inter-{weight}{style}.woff2'
        static.save(path)
        print(path)
PY
