#!/usr/bin/env python3
"""Renders the debug overlay's font page from a DejaVu face.

Writes a C++ include with the 256 x 128 alpha page (white glyphs, their shape
in the alpha channel) and the glyph table of codes 32..136: u, v, width and
height in pixels of each glyph on the page. Codes 127..136 are symbols drawn
from the same face. A few glyphs sit at fixed places of the page; the rest are
packed in code order around them.

usage: make_debug_font.py FONT.ttf OUTPUT.inc
"""
import os
import sys

try:
    from PIL import Image, ImageDraw, ImageFont
except ImportError:
    # The Debian interpreter has python3-pil; another one first on the path may not.
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    sys.exit("make_debug_font.py: the Python imaging library is missing (Debian package python3-pil)")

WIDTH, HEIGHT = 256, 128
FIRST, LAST = 32, 136
SIZE = 14
BASELINE = 11          # from the top of a cell
ROWS = [2, 17, 32, 48, 65, 81, 103]
# code -> (u, v, width, height) of glyphs whose place and size are fixed
FIXED = {
    32: (255, 2, 7, 13),
    65: (14, 32, 11, 13),
    103: (75, 65, 10, 14),
    127: (152, 81, 14, 15),
    136: (134, 103, 13, 13),
}
SYMBOLS = {127: "\u25c0", 128: "\u25b6", 129: "\u25b2", 130: "\u25bc", 131: "\u25cf",
           132: "\u25cb", 133: "\u2713", 134: "\u2717", 135: "\u2605", 136: "\u266a"}
DESCENDERS = set("gjpqy,;_()[]{}|$@Q")


def text_of(code):
    return SYMBOLS.get(code, chr(code))


def main():
    font = ImageFont.truetype(sys.argv[1], SIZE)
    page = Image.new("L", (WIDTH, HEIGHT), 0)
    draw = ImageDraw.Draw(page)
    table = {}
    for code in range(FIRST, LAST + 1):
        if code in FIXED:
            table[code] = FIXED[code]
            continue
        t = text_of(code)
        width = max(4, min(18, round(font.getlength(t))))
        height = 14 if t in DESCENDERS else 13
        table[code] = (None, None, width, height)
    # The fixed glyphs first, then the others in code order, left to right
    # along the rows, stepping over the fixed ones.
    taken = {v: [] for v in ROWS}
    for code, (u, v, w, h) in FIXED.items():
        if code != 32:
            taken[v].append((u, u + w + 1))
    row, x = 0, 0
    for code in range(FIRST + 1, LAST + 1):
        if code in FIXED:
            continue
        _, _, w, h = table[code]
        while True:
            clash = [b for a, b in taken[ROWS[row]] if a < x + w + 1 and x < b]
            if clash:
                x = max(clash)
                continue
            if x + w > WIDTH:
                row, x = row + 1, 0
                if row == len(ROWS):
                    sys.exit("make_debug_font: the glyphs do not fit the page")
                continue
            break
        table[code] = (x, ROWS[row], w, h)
        taken[ROWS[row]].append((x, x + w + 1))
        x += w + 1
    for code in range(FIRST + 1, LAST + 1):
        u, v, w, h = table[code]
        t = text_of(code)
        cell = Image.new("L", (w, h), 0)
        cd = ImageDraw.Draw(cell)
        advance = font.getlength(t)
        # Centred in its cell, on the baseline.
        cd.text(((w - advance) / 2, BASELINE), t, font=font, fill=255, anchor="ls")
        page.paste(cell, (u, v))
    out = ["// Made by tools/debugfont/make_debug_font.py: do not edit.",
           "static const uint8_t kDebugFontAlpha[%d] = {" % (WIDTH * HEIGHT)]
    data = page.tobytes()
    for i in range(0, len(data), 32):
        out.append("  " + ",".join(str(b) for b in data[i:i + 32]) + ",")
    out.append("};")
    out.append("static const uint8_t kDebugFontGlyphs[%d][4] = {" % (LAST - FIRST + 1))
    for code in range(FIRST, LAST + 1):
        u, v, w, h = table[code]
        out.append("  {%d, %d, %d, %d},  // %d" % (u, v, w, h, code))
    out.append("};")
    with open(sys.argv[2], "w") as f:
        f.write("\n".join(out) + "\n")


main()
