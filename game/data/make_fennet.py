#!/usr/bin/env python3
"""Writes the Fennet data description and its art and sound into a folder.

    make_fennet.py OUT_DIR

The rooms, objects and resources are in fennet_base.json beside this script;
this adds what is made here: the sprites (drawn in code as pixel rows), the
font sprite (98 glyphs rendered from DejaVu Sans Mono, the digits from DejaVu
Sans, white on the green that the game makes transparent at start), the sound effects (synthesised WAV) and
the music (synthesised, encoded to Ogg Vorbis with oggenc). The result is
OUT_DIR/fennet.json, which the game data tool turns into game.unx.
"""
import json
import math
import os
import struct
import subprocess
import sys
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
FONT_FACE = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
# The monospaced face's zero carries a dot that, six pixels wide, reads as a
# stroke through it ("Đ"); the proportional face's digits are plain and as
# wide as each other.
DIGIT_FACE = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"

# The palette of the game: dark, green, light green, light; "." transparent.
PALETTE = {".": "#00000000", "d": "#071821", "g": "#306850", "l": "#86C06C", "w": "#E0F8CF",
           "r": "#C04040", "y": "#E0C040"}

GLYPHS = ([chr(c) for c in range(0x20, 0x5F)] + ["`", "_"] + [chr(c) for c in range(0x7B, 0x7F)] +
          [chr(c) for c in range(0x61, 0x7B)] + ["\u00ef", "\u00b0", "\u00a9"])
assert len(GLYPHS) == 98


def image(rows):
    return {"rows": rows, "palette": PALETTE}


def grid(w, h, paint):
    """Rows of w x h cells, each cell's letter from paint(x, y)."""
    return ["".join(paint(x, y) for x in range(w)) for y in range(h)]


def fennec(frame, fur="y", facing_left=False):
    """The player: a small desert fox facing right, legs by frame (3 = jump).
    The friend is one in light green facing left: any colour but the light
    one, which is every room's background, and not the player's own."""
    def paint(x, y):
        if facing_left:
            x = 15 - x
        if y in (1, 2) and x in (4, 5, 10, 11):
            return fur  # ears
        if 3 <= y <= 8 and 4 <= x <= 11:
            if y == 5 and x in (6, 9):
                return "d"  # eyes
            if y == 7 and x == 12 - 1:
                return "d"
            return fur
        if 9 <= y <= 12 and 3 <= x <= 12:
            return fur if x > 3 else "w"
        if 13 <= y <= 15:
            legs = {0: (5, 10), 1: (4, 11), 2: (6, 9), 3: (3, 12)}[frame]
            if x in legs and (frame != 3 or y == 13):
                return "g"
        return "."
    return image(grid(16, 16, paint))


def block(pattern):
    return image(grid(16, 16, pattern))


def critter(colour, frame, tall=False):
    def paint(x, y):
        top = 4 if tall else 7
        if top <= y <= 12 and 3 <= x <= 12:
            if y == top + 2 and x == 5:
                return "d"
            return colour
        if 13 <= y <= 15 and x in ((4, 11) if frame == 0 else (6, 9)):
            return "d"
        return "."
    return image(grid(16, 16, paint))


def sprites():
    wall = block(lambda x, y: "d" if y == 0 or x == 0 else ("g" if (x + y) % 5 else "l"))
    seed = block(lambda x, y: "y" if (x - 8) ** 2 + (y - 10) ** 2 <= 6 else ".")
    cursor = block(lambda x, y: "d" if x <= y < 10 and x < 8 else ".")
    projectile = image(grid(8, 8, lambda x, y: "r" if (x - 3.5) ** 2 + (y - 3.5) ** 2 <= 9 else "."))
    door = block(lambda x, y: "d" if x in (2, 13) or y == 1 else ("g" if 2 < x < 13 and y > 1 else "."))
    sprout = block(lambda x, y: "l" if (x == 8 and y > 8) or (y == 9 and 6 <= x <= 10) else ".")
    grown = block(lambda x, y: "l" if x == 8 or (y in (4, 9) and 5 <= x <= 11) else ("y" if y < 3 and 6 <= x <= 10 else "."))
    vine = block(lambda x, y: "g" if x in (7, 8) or (y % 6 == 2 and 4 <= x <= 11) else ".")
    vine_rot = block(lambda x, y: "d" if x in (7, 8) and y % 3 else ".")
    place = block(lambda x, y: "g" if y >= 12 and (x + y) % 2 else ".")
    grass = [block(lambda x, y, k=k: "l" if y >= 11 and (x + k) % (k + 2) == 0 else ".") for k in range(5)]
    bush = block(lambda x, y: "g" if (x - 8) ** 2 + (y - 11) ** 2 <= 24 else ".")
    ultraseed = block(lambda x, y: "r" if (x - 8) ** 2 + (y - 8) ** 2 <= 20 else ".")
    friend = fennec(0, fur="l", facing_left=True)
    menu_win = image(grid(64, 48, lambda x, y: "y" if (x - 32) ** 2 + (y - 24) ** 2 <= 200 else "."))
    return [
        {"name": "sPlayer", "origin": [8, 8], "speed": 6, "frames": [fennec(k) for k in range(4)]},
        {"name": "sWall", "frames": [wall]},
        {"name": "sSeed", "frames": [seed]},
        {"name": "sAnt", "origin": [8, 8], "speed": 6, "frames": [critter("d", 0), critter("d", 1)]},
        {"name": "sFont", "strip": {"image": "font.png", "count": 98}},
        {"name": "sCursor", "frames": [cursor]},
        {"name": "sPepper", "origin": [8, 8], "speed": 4, "frames": [critter("r", 0, True), critter("r", 1, True)]},
        {"name": "sProjectile", "origin": [4, 4], "frames": [projectile]},
        {"name": "sDoor", "frames": [door]},
        {"name": "sSprout", "frames": [sprout]},
        {"name": "sSproutGrown", "frames": [grown]},
        {"name": "sVine", "frames": [vine]},
        {"name": "sVineRot", "frames": [vine_rot]},
        {"name": "sPlaceSeed", "frames": [place]},
        {"name": "sGrass", "frames": grass},
        {"name": "sBush", "frames": [bush]},
        {"name": "sLocus", "origin": [8, 8], "speed": 8, "frames": [critter("g", 0), critter("g", 1)]},
        {"name": "sUltraseed", "origin": [8, 8], "frames": [ultraseed]},
        {"name": "sFriend", "origin": [8, 8], "frames": [friend]},
        {"name": "sMenuWin", "frames": [menu_win]},
    ]


def fit_rows(rows, height):
    """The glyph's rows (top row first; row 0 is the cell's top) fitted into
    `height` rows. Ink below the cell (the tails of g, j, p, q, y) is brought in
    by dropping, from the bottom up, an inked row that repeats the row above it
    (a straight stretch of a stem or a bowl), so the letter keeps its top and
    its tail; a glyph without such a row is moved up into blank rows instead."""
    rows = list(rows)
    def inked(r):
        return any(r)
    while any(inked(r) for r in rows[height:]):
        last = max(k for k, r in enumerate(rows) if inked(r))
        repeat = [k for k in range(1, last + 1) if inked(rows[k]) and rows[k] == rows[k - 1]]
        if repeat:
            del rows[repeat[-1]]
        elif not inked(rows[0]):
            del rows[0]
        else:
            break
    return rows[:height]


def write_font(path):
    """The 98 glyphs side by side, 6 x 9 each: white on opaque (101, 255, 0).

    Drawn in FreeType's hinted one-bit mode: at nine pixels the outlines are
    fitted to whole pixels, where a threshold over smoothed coverage leaves
    stray half-covered pixels beside the strokes. The face's descenders reach
    below the nine rows: fit_rows brings them in, so a g keeps the hook that
    tells it from a q."""
    from PIL import Image, ImageDraw, ImageFont
    face = ImageFont.truetype(FONT_FACE, 9)
    digits = ImageFont.truetype(DIGIT_FACE, 9)
    sheet = Image.new("RGBA", (6 * len(GLYPHS), 9), (101, 255, 0, 255))
    for k, ch in enumerate(GLYPHS):
        cell = Image.new("L", (6, 13), 0)
        draw = ImageDraw.Draw(cell)
        draw.fontmode = "1"
        draw.text((0, -1), ch, fill=255, font=digits if ch.isdigit() else face)
        rows = [tuple(cell.getpixel((x, y)) >= 128 for x in range(6)) for y in range(13)]
        for y, row in enumerate(fit_rows(rows, 9)):
            for x in range(6):
                if row[x]:
                    sheet.putpixel((6 * k + x, y), (255, 255, 255, 255))
    sheet.save(path)


RATE = 22050


def write_wav(path, samples):
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(b"".join(struct.pack("<h", max(-32767, min(32767, int(s * 32767)))) for s in samples))


def tone(freqs, seconds, volume=0.4, shape="square"):
    """A sweep through freqs over the length, with a short fade at the end."""
    n = int(RATE * seconds)
    out, phase = [], 0.0
    for i in range(n):
        t = i / n
        f = freqs[0] + (freqs[-1] - freqs[0]) * t if len(freqs) == 2 else freqs[min(int(t * len(freqs)), len(freqs) - 1)]
        phase += f / RATE
        wave_value = (1.0 if phase % 1.0 < 0.5 else -1.0) if shape == "square" else math.sin(2 * math.pi * phase)
        fade = min(1.0, (n - i) / (0.02 * RATE + 1))
        out.append(volume * wave_value * fade)
    return out


def music():
    """Sixteen seconds of a looping tune: a bass line under a melody."""
    notes = [0, 4, 7, 12, 7, 4, 2, 5, 9, 5, 2, -3, 0, 4, 7, 4]
    beat = RATE // 2
    out = []
    for bar in range(2):
        for k, n in enumerate(notes):
            melody = 440.0 * 2 ** ((n + (bar * 2)) / 12.0)
            bass = 110.0 * 2 ** ((notes[(k // 4) * 4]) / 12.0)
            for i in range(beat):
                env = max(0.0, 1.0 - i / beat) ** 0.5
                s = 0.22 * env * math.sin(2 * math.pi * melody * i / RATE)
                s += 0.15 * (1.0 if (bass * i / RATE) % 1.0 < 0.5 else -1.0)
                out.append(s * 0.8)
    return out


def main():
    try:
        import PIL  # noqa: F401  (the font is rendered with it)
    except ImportError:
        # The Debian interpreter has python3-pil; another one first on the path may not.
        if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3"):
            os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
        sys.exit("make_fennet.py: the Python imaging library is missing (Debian package python3-pil)")
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    with open(os.path.join(HERE, "fennet_base.json")) as f:
        desc = json.load(f)
    desc["sprites"] = sprites()
    write_font(os.path.join(out_dir, "font.png"))
    effects = {
        "sndSpare1": tone([660], 0.05),
        "sndBump": tone([180, 90], 0.08),
        "sndJump": tone([300, 700], 0.15),
        "sndMenuMove": tone([880], 0.06),
        "sndSpare2": tone([440], 0.05),
        "sndJingle": tone([523, 659, 784, 1047, 784, 1047], 1.8, 0.3, "sine"),
    }
    for name, samples in effects.items():
        write_wav(os.path.join(out_dir, name + ".wav"), samples)
    write_wav(os.path.join(out_dir, "music.wav"), music())
    subprocess.run(["oggenc", "-Q", "-q", "2", "-o", os.path.join(out_dir, "sndMusic.ogg"),
                    os.path.join(out_dir, "music.wav")], check=True)
    desc["sounds"] = [{"name": "sndMusic", "ogg": "sndMusic.ogg"}] + [
        {"name": name, "wav": name + ".wav"} for name in
        ["sndSpare1", "sndBump", "sndJump", "sndMenuMove", "sndSpare2", "sndJingle"]]
    with open(os.path.join(out_dir, "fennet.json"), "w") as f:
        json.dump(desc, f, indent=1)


if __name__ == "__main__":
    main()
