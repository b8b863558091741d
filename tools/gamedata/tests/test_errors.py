"""Bad descriptions and bad inputs give clear, located messages, never a traceback."""

import os
import subprocess
import sys
import tempfile
import unittest
import wave

from helpers import TOOL_DIR, build, png_bytes, small_game

from gamedata_lib.errors import DescriptionError


def _set(path, value):
    def change(d):
        *head, last = path
        for k in head:
            d = d[k]
        d[last] = value
    return change


def _del(path):
    def change(d):
        *head, last = path
        for k in head:
            d = d[k]
        del d[last]
    return change


def _rename(old, new):
    def change(d):
        d[new] = d.pop(old)
    return change


CASES = [
    # (what, change, expected text in the message)
    ("unknown top-level field", _set(["sprite"], []), "unknown section 'sprite' (did you mean 'sprites'?)"),
    ("misspelt section", _rename("objects", "objcts"), "description: unknown section 'objcts' (did you mean 'objects'?)"),
    ("misspelt field", _set(["objects", 1, "visable"], True), "objects[1]: unknown field(s) 'visable'"),
    ("missing game name", _del(["header", "game_name"]), "header: missing field 'game_name'"),
    ("empty game name", _set(["header", "game_name"], ""), "must not be empty"),
    ("bytecode version too old", _set(["header", "bytecode_version"], 7), "below the smallest allowed value 8"),
    ("unknown sprite name", _set(["objects", 1, "sprite"], "sNope"), "objects[1].sprite: there is no sprite named 'sNope'"),
    ("sprite index out of range", _set(["objects", 1, "sprite"], 99), "sprite index 99 is out of range"),
    ("duplicate names", _set(["objects", 3, "name"], "oPlayer"), "name 'oPlayer' is already used by entry 1"),
    ("parent loop", _set(["objects", 0, "parent"], "oPlayer"), "parent chain loops"),
    ("own parent", _set(["objects", 3, "parent"], "oWall"), "loops back on itself"),
    ("event never performed", _set(["objects", 1, "events", 0, "subtype"], 3), "never performed"),
    ("unknown event type", _set(["objects", 1, "events", 0, "type"], "created"), "unknown event type 'created'"),
    ("duplicate event", _set(["objects", 1, "events", 2, "subtype"], "begin"), "already has an event (3, 1)"),
    ("code required", _del(["objects", 1, "events", 0, "code"]), "missing field 'code'"),
    ("instance id too small", _set(["rooms", 0, "instances", 0, "id"], 99999), "below the smallest allowed value 100000"),
    ("instance id reused", _set(["rooms", 1, "instances", 0, "id"], 100010), "instance id 100010 is also used"),
    ("last instance id too small", _set(["header", "last_instance_id"], 100011), "below the largest instance id 100019"),
    ("layer names unknown", _set(["rooms", 1, "instances", 2, "layer"], "Nope"), "no instances layer named 'Nope'"),
    ("instance on two layers", _set(["rooms", 1, "layers", 1, "instances"], [100011]), "already on layer"),
    ("foreign instance on layer", _set(["rooms", 1, "layers", 1, "instances"], [100010]), "not an instance of this room"),
    ("too many views", _set(["rooms", 1, "views"], [{}] * 9), "at most 8 views"),
    ("bad colour", _set(["rooms", 0, "colour"], "#12345"), "is not #RRGGBB"),
    ("alpha where none", _set(["rooms", 0, "colour"], "#11223344"), "has no alpha"),
    ("frame size mismatch", _set(["sprites", 1, "frames", 1], {"fill": "#FFF000", "size": [5, 4]}), "frame 1 is 5x4"),
    ("palette char missing", _set(["sprites", 1, "frames", 0, "palette"], {".": "#000000"}), "character '#' is not in the palette"),
    ("missing png", _set(["sprites", 0, "strip", "image"], "nope.png"), "file 'nope.png' not found"),
    ("image too large for page", _set(["backgrounds", 0, "image"], {"fill": "#FFFFFF", "size": [80, 8]}), "raise textures.page_size"),
    ("sprite too large for page", _set(["sprites", 3, "frames"], [{"fill": "#FFFFFF", "size": [8, 80]}]),
     "sprites[3].frames (frame 0): the image of 8x80 does not fit a 64x64 texture page"),
    ("negative room size", _set(["rooms", 0, "size"], [-320, 240]), "rooms[0].size: the width is -320; sizes must be at least 1"),
    ("zero room size", _set(["rooms", 0, "size"], [0, 0]), "rooms[0].size: the width is 0"),
    ("negative view size", _set(["rooms", 1, "views", 0, "view"], [0, 0, -320, 240]),
     "rooms[1].views[0].view: the width is -320; sizes must be at least 1"),
    ("zero port height", _set(["rooms", 1, "views", 0, "port"], [0, 0, 640, 0]), "rooms[1].views[0].port: the height is 0"),
    ("negative glyph width", _set(["fonts", 1, "glyphs", 0, "rect"], [3, 0, -8, 5]),
     "fonts[1].glyphs[0].rect: the width is -8; a glyph's size cannot be negative"),
    ("glyph past 16 bits", _set(["fonts", 1, "glyphs", 0, "shift"], 40000),
     "fonts[1].glyphs[0].shift: 40000 is above the largest allowed value 32767"),
    ("zero sprite size", _set(["sprites", 4, "size"], [0, 4]), "sprites[4].size: the width is 0"),
    ("value past 32 bits", _set(["rooms", 0, "speed"], 3000000000),
     "rooms[0].speed: 3000000000 is above the largest allowed value 2147483647"),
    ("pcm channels", _set(["sounds", 3, "pcm", "channels"], 3), "sounds[3].pcm: channels is 3; the runner plays 1 or 2"),
    ("pcm bits", _set(["sounds", 3, "pcm", "bits"], 24), "sounds[3].pcm: bits is 24; the runner plays 8 or 16"),
    ("bytecode ref outside", _set(["code", 1, "refs", 1, "at"], 12), "not an instruction followed by a reference"),
    ("odd bytecode", _set(["code", 2, "bytecode"], "00 01"), "not a multiple of 4"),
    ("asm for older bytecode", lambda d: (d["header"].update(bytecode_version=14),
                                          d["code"].insert(0, {"name": "old", "asm": ["popz.v"]})),
     "code[0].asm: asm writes the instruction numbering of bytecode version 15 and later"),
    ("variable not listed", _set(["code", 1, "refs", 0, "variable"], "mana"), "variable 'mana' is not in variables.entries"),
    ("ambiguous variable", _set(["code", 0, "refs", 0, "kind"], None), "add \"kind\""),
    ("function not listed", _set(["code", 1, "refs", 1, "function"], "nope"), "function 'nope' is not in functions"),
    ("empty room order", _set(["header", "room_order"], []), "room order is empty"),
    ("streamed kind with data", _set(["sounds", 0, "kind"], 5), "streams from a file"),
    ("unknown audio group", _set(["sounds", 3, "group"], "sfx"), "no audio group named 'sfx'"),
    ("empty shader slot", _set(["shaders", 1], None), "shader slots cannot be empty"),
    ("two moments at one time", _set(["timelines", 0, "moments", 1, "time"], 30), "two moments at time 30"),
    ("font glyph outside image", _set(["fonts", 1, "glyphs", 0, "rect"], [4, 0, 3, 5]), "outside the 6x5 font image"),
    ("tile ids count", _set(["backgrounds", 1, "tileset", "tiles"], [0]), "expected tile_count x frames_per_tile = 2"),
    ("tile cells ragged", _set(["rooms", 1, "layers", 3, "cells"], [[0, 1], [2]]), "same length"),
    ("mask bit 31", _set(["header", "function_mask"], 0x80000000), "sign-extends"),
    ("map character unknown", _set(["rooms", 1, "map", "rows", 0], ".X.."), "character 'X' at column 1 is not in the legend"),
    ("map template sets x", _set(["rooms", 1, "map", "legend", "#", "x"], 3), "cannot set 'x'"),
    ("wrong type", _set(["rooms", 1, "speed"], "fast"), "rooms[1].speed: expected a whole number"),
]


class BadDescriptions(unittest.TestCase):
    def test_each_mistake_is_named(self):
        for what, change, expected in CASES:
            with self.subTest(what):
                desc = small_game()
                change(desc)
                with self.assertRaises(DescriptionError) as cm:
                    build(desc)
                self.assertIn(expected, str(cm.exception))
                # The place is named once, at the start.
                place = expected.split(": ")[0]
                if "[" in place:
                    self.assertEqual(1, str(cm.exception).count(place), str(cm.exception))

    def test_unsupported_png_kinds_are_refused(self):
        cases = [
            ("16-bit", dict(depth=16, rows=[bytes(8)]), "bit depth 16 is not supported"),
            ("interlaced", dict(interlace=1, rows=[bytes(4)]), "interlaced PNG is not supported"),
            ("cut short", dict(rows=[bytes(4)], cut=20), "PNG chunk IDAT runs past the end of the file"),
            ("bad crc", dict(rows=[bytes(4)], flip=-1), "PNG chunk IEND has a bad CRC"),
            ("type not letters", dict(rows=[bytes(4)], flip=-6), "PNG chunk of type 49 45 B1 44 has a bad CRC"),
        ]
        with tempfile.TemporaryDirectory() as tmp:
            for what, kw, expected in cases:
                with self.subTest(what):
                    rows = kw.pop("rows")
                    cut, flip = kw.pop("cut", 0), kw.pop("flip", None)
                    data = bytearray(png_bytes(1, 1, 6, rows, **kw))
                    if cut:
                        data = data[:-cut]
                    if flip is not None:
                        data[flip] ^= 0xFF
                    with open(os.path.join(tmp, "bad.png"), "wb") as f:
                        f.write(data)
                    desc = small_game()
                    desc["sprites"][3]["frames"] = ["bad.png"]
                    desc["sprites"][4]["frames"] = ["bad.png"]
                    desc["sprites"][0]["strip"]["image"] = os.path.join(os.path.dirname(__file__), "fixtures",
                                                                        "strip.png")
                    desc["sounds"][0]["wav"] = os.path.join(os.path.dirname(__file__), "fixtures", "blip.wav")
                    with self.assertRaises(DescriptionError) as cm:
                        build(desc, tmp)
                    self.assertIn(expected, str(cm.exception))
                    self.assertIn("sprites[3].frames[0]", str(cm.exception))
                    self.assertNotIn("b'", str(cm.exception))

    def test_unplayable_wav_is_refused(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "loud.wav")
            with wave.open(path, "wb") as w:
                w.setnchannels(1)
                w.setsampwidth(3)
                w.setframerate(8000)
                w.writeframes(bytes(6))
            desc = small_game()
            desc["sounds"][0]["wav"] = path
            with self.assertRaises(DescriptionError) as cm:
                build(desc)
            self.assertIn("24-bit samples; the runner plays 8 or 16", str(cm.exception))


def _damaged_game():
    """The small game with its room list claiming far more rooms than it holds."""
    import struct
    data = bytearray(build(small_game())[0])
    room = data.find(b"ROOM") + 8
    struct.pack_into("<I", data, room, 0x7FFFFFFF)
    return bytes(data)


class CommandLine(unittest.TestCase):
    def run_tool(self, *args):
        return subprocess.run([sys.executable, os.path.join(TOOL_DIR, "gamedata"), *args],
                              capture_output=True, text=True)

    def test_build_then_dump(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "game.unx")
            res = self.run_tool("build", os.path.join(TOOL_DIR, "tests", "fixtures", "small_game.json"), "-o", out)
            self.assertEqual(res.returncode, 0, res.stderr)
            self.assertTrue(os.path.isfile(os.path.join(tmp, "audiogroup1.dat")))
            res = self.run_tool("dump", out)
            self.assertEqual(res.returncode, 0, res.stderr)
            self.assertIn("  GEN8 at 0x8, 140 bytes\n", res.stdout)
            self.assertIn('[0] @', res.stdout)
            self.assertIn('name="sndBlip" kind=0 type=".wav"', res.stdout)
            res = self.run_tool("dump", "--chunks", out)
            self.assertEqual(res.stdout.count("\n"), 2 + 27)

    def test_errors_are_messages(self):
        with tempfile.TemporaryDirectory() as tmp:
            bad = os.path.join(tmp, "bad.json")
            with open(bad, "w") as f:
                f.write('{"header": {"game_name": "x"},}')
            open_string = os.path.join(tmp, "open_string.json")
            with open(open_string, "w") as f:
                f.write('{"header": {"game_name": "x}}')
            empty = os.path.join(tmp, "empty.json")
            open(empty, "w").close()
            deep = os.path.join(tmp, "deep.json")
            with open(deep, "w") as f:
                f.write('{"a": ' + "[" * 100000 + "]" * 100000 + "}")
            damaged = os.path.join(tmp, "damaged.unx")
            with open(damaged, "wb") as f:
                f.write(_damaged_game())
            cases = [
                (("build", empty, "-o", os.path.join(tmp, "o.unx")), f"{empty}: the description is empty"),
                (("build", deep, "-o", os.path.join(tmp, "o.unx")), f"{deep}: the description is nested too deeply"),
                (("dump", damaged), "damaged chunk ROOM: list at"),
                (("build", bad, "-o", os.path.join(tmp, "o.unx")), "not valid JSON"),
                (("build", open_string, "-o", os.path.join(tmp, "o.unx")),
                 "not valid JSON: Unterminated string starting at line 1 column 26\n"),
                (("build", os.path.join(tmp, "none.json"), "-o", os.path.join(tmp, "o.unx")), "cannot read"),
                (("dump", bad), "does not start with \"FORM\""),
                (("dump", os.path.join(tmp, "none.unx")), "No such file"),
            ]
            for args, expected in cases:
                with self.subTest(args[0] + " " + expected):
                    res = self.run_tool(*args)
                    self.assertEqual(res.returncode, 1)
                    self.assertIn(expected, res.stderr)
                    self.assertNotIn("Traceback", res.stderr)
                    self.assertFalse(os.path.exists(os.path.join(tmp, "o.unx")))


if __name__ == "__main__":
    unittest.main()
