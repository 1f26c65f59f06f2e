#!/usr/bin/env bash
# Makes the static Inter faces the interface loads from the variable Inter fonts kept beside this
# script, one face per weight and style that the style sheets use, by pinning the weight axis with
# fontTools' instancer. Each face is split in two files: web/fonts/Inter-<weight>[-italic].woff2 holds the
# characters of English, German, Spanish and French (the basic Latin range below, about a sixth of its
# characters), web/fonts/Inter-<weight>[-italic]-rest.woff2 everything else; the style sheet gives each file its
# character range, so the engine loads and keeps the second only when a page shows such a character.
# Also writes the style sheet of the faces, interface/core/fonts.css, with each file's range. Run it after
# changing the weights, the range or the source fonts, and commit its output: the site is also built by
# plain `vite build` (tests, other build folders), which must find the same files without running this.
# Needs Debian's python3-fonttools and python3-brotli (the Makefile's APT_PACKAGES).
# usage: tools/fonts/make-static-fonts.sh [font dir, default web/fonts] [style sheet, default interface/core/fonts.css]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
out=${1:-"$here/../../web/fonts"}
mkdir -p "$out" && out=$(cd "$out" && pwd)
css=${2:-"$here/../../interface/core/fonts.css"}
# Weights by style: 400 text, 600 titles and labels (never italic), 700 bold and headings, 900 bold in a
# heading (<strong> is "bolder"); italic only in rich text, so never at 600.
normal_weights="400 600 700 900"
italic_weights="400 700 900"
# Debian's interpreter, where the packages above live (a python3 earlier in PATH may lack them).
python=/usr/bin/python3

"$python" - "$here" "$out" "$normal_weights" "$italic_weights" "$css" <<'PY'
import sys
from fontTools.subset import Options, Subsetter
from fontTools.ttLib import TTFont
from fontTools.varLib import instancer

here, out = sys.argv[1], sys.argv[2]
faces = {'': ('Inter-VariableFont_opsz,wght.ttf', sys.argv[3]),
         '-italic': ('Inter-Italic-VariableFont_opsz,wght.ttf', sys.argv[4])}
# The style sheet's unicode-range of the first file: Latin-1 and the punctuation, currency and signs
# the four languages use.
latin = [(0x0000, 0x00FF), (0x0131, 0x0131), (0x0152, 0x0153), (0x02BB, 0x02BC), (0x02C6, 0x02C6),
         (0x02DA, 0x02DA), (0x02DC, 0x02DC), (0x0304, 0x0304), (0x0308, 0x0308), (0x0329, 0x0329),
         (0x2000, 0x206F), (0x20AC, 0x20AC), (0x2122, 0x2122), (0x2191, 0x2191), (0x2193, 0x2193),
         (0x2212, 0x2212), (0x2215, 0x2215), (0xFEFF, 0xFEFF), (0xFFFD, 0xFFFD)]
in_latin = lambda code: any(low <= code <= high for low, high in latin)


def range_text(spans):
    """Spans of code points as CSS unicode-range text."""
    return ', '.join(f'U+{a:04X}' if a == b else f'U+{a:04X}-{b:04X}' for a, b in spans)


def ranges(codes):
    """`codes` as CSS unicode-range text, in spans that also take gaps of up to 128 code points: a short
    range for the style sheet, whose few characters the font lacks are drawn by the next font anyway."""
    spans = []
    for code in sorted(codes):
        if spans and code - spans[-1][1] <= 128:
            spans[-1][1] = code
        else:
            spans.append([code, code])
    return range_text(spans)


def save(font, codes, path):
    options = Options()
    options.layout_features = ['*']  # kerning, ligatures, case forms and the rest stay
    options.name_IDs = ['*']
    options.notdef_outline = True
    subsetter = Subsetter(options)
    subsetter.populate(unicodes=codes)
    subsetter.subset(font)
    font.flavor = 'woff2'
    # A fixed time stamp, so that running this again on the same sources gives the same bytes.
    font.recalcTimestamp = False
    font['head'].modified = font['head'].created
    font.save(path)
    print(path)


def face_rule(style, weight, file, codes):
    return f"""@font-face {{
  font-family: 'Inter Variable';
  font-style: {style};
  font-weight: {weight};
  font-display: swap;
  src: url('/fonts/{file}') format('woff2');
  unicode-range: {codes};
}}
"""


latin_range = range_text(latin)
rules = []
for style, (source, weights) in faces.items():
    for weight in map(int, weights.split()):
        # One instance per file: the subsetter cuts down the font it is given.
        instance = lambda: instancer.instantiateVariableFont(TTFont(f'{here}/{source}'), {'wght': weight})
        static = instance()
        codes = set(static.getBestCmap())
        rest = {code for code in codes if not in_latin(code)}
        css_style = 'italic' if style else 'normal'
        # The Latin file comes last: where the ranges overlap, the engine asks the last face first.
        rules.append(face_rule(css_style, weight, f'Inter-{weight}{style}-rest.woff2', ranges(rest)))
        rules.append(face_rule(css_style, weight, f'Inter-{weight}{style}.woff2', latin_range))
        save(instance(), codes - rest, f'{out}/Inter-{weight}{style}.woff2')
        save(static, rest, f'{out}/Inter-{weight}{style}-rest.woff2')
with open(sys.argv[5], 'w') as sheet:
    sheet.write('/* Made by tools/fonts/make-static-fonts.sh: change that, not this. */\n\n' + '\n'.join(rules))
print(sys.argv[5])
PY
