"""Building the small game: chunk order, exact fields, round trip through the reader."""

import json
import struct
import unittest

from helpers import build, i32, small_game, u32

from gamedata_lib import parse, wav
from gamedata_lib.errors import DescriptionError
from gamedata_lib.builder import CHUNK_ORDER
from gamedata_lib.images import ImageLoader
from gamedata_lib.reader import Reader
from helpers import FIXTURES


class SmallGame(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desc = small_game()
        cls.data, cls.extra = build(cls.desc)
        cls.r = Reader(cls.data)
        cls.p = parse.parse_all(cls.r)
        cls.at = {tag: off for tag, off, _ in cls.r.chunks}

    def test_container_and_chunk_order(self):
        self.assertEqual(self.data[:4], b"FORM")
        self.assertEqual(u32(self.data, 4), len(self.data) - 8)
        self.assertEqual([t for t, _, _ in self.r.chunks], CHUNK_ORDER)
        self.assertEqual(self.data[8:12], b"GEN8")
        for tag, off, clen in self.r.chunks:
            self.assertEqual(clen % 4, 0, tag)
            self.assertEqual(off % 4, 0, tag)
        for tag, rec in self.p.items():
            self.assertFalse(isinstance(rec, dict) and "error" in rec, f"{tag}: {rec}")

    def test_header_bytes(self):
        g = self.at["GEN8"]
        self.assertEqual(self.data[g], 1)              # debugger off
        self.assertEqual(self.data[g + 1], 17)         # bytecode version
        self.assertEqual(u32(self.data, g + 20), 4242)
        self.assertEqual(u32(self.data, g + 44), 2)    # major version: version-2 flag
        self.assertEqual((u32(self.data, g + 60), u32(self.data, g + 64)), (640, 360))
        self.assertEqual(u32(self.data, g + 68), 0x50)
        self.assertEqual(u32(self.data, g + 124), 6502)
        self.assertEqual([u32(self.data, g + 128 + 4 * k) for k in range(3)], [2, 0, 1])
        name = u32(self.data, g + 40)
        self.assertEqual(self.data[name:name + 10], b"SmallGame\0")
        self.assertEqual(u32(self.data, name - 4), 9)  # strings point past STRG's length word
        self.assertEqual(u32(self.data, g + 12), 100019)  # largest instance id

    def test_options_bytes(self):
        o = self.at["OPTN"]
        self.assertEqual(u32(self.data, o), 0x80000000)
        self.assertEqual(i32(self.data, o + 4), 2)
        self.assertEqual(struct.unpack_from("<Q", self.data, o + 8)[0], (1 << 2) | (1 << 26) | (1 << 27))
        self.assertEqual(u32(self.data, o + 20), 0x302010)   # #102030 stored as BBGGRR
        self.assertEqual(u32(self.data, o + 60), 3)
        self.assertEqual(self.p["OPTN"]["constants"], {"VersionMajor": "1", "@@DrawColour": "0xFFFFFF", "Speed": "4"})

    def test_sprite_record_and_texture_pages(self):
        s = self.at["SPRT"]
        rec = u32(self.data, s + 4)
        self.assertEqual(i32(self.data, rec + 56), -1)       # extended layout
        self.assertEqual(u32(self.data, rec + 76), 3)        # frame count (version-2 position)
        tp, tlen = self.at["TPAG"], dict((t, n) for t, _, n in self.r.chunks)["TPAG"]
        for k in range(3):
            entry = u32(self.data, rec + 80 + 4 * k)
            self.assertTrue(tp <= entry < tp + tlen)
            self.assertEqual(struct.unpack_from("<h", self.data, entry + 20)[0], 0)  # TXTR image 0
        sprites = self.p["SPRT"]
        self.assertIsNone(sprites[2])
        self.assertEqual(u32(self.data, s + 4 + 8), 0)       # empty slot offset
        self.assertEqual(sprites[3]["frames"], sprites[4]["frames"])  # identical images share an entry
        self.assertEqual(sprites[1]["masks"], 2)
        self.assertEqual(sprites[0]["origin"], [2, 2])

    def test_skeleton_sprite_records(self):
        for version in (1, 2):
            desc = small_game()
            desc["sprites"].append({"name": "sRig", "size": [8, 8], "skeleton": {
                "version": version, "json": {"bones": [{"name": "root"}]},
                "atlas": ["rig.png", "size: 4, 2", "r", "  xy: 0, 0", "  size: 4, 2"],
                "textures": [{"fill": "#FF0000", "size": [4, 2]}]}})
            data, _ = build(desc)
            sprite = parse.parse_all(Reader(data))["SPRT"][-1]
            self.assertEqual(sprite["type"], 2)
            rig = sprite["skeleton"]
            self.assertEqual(rig["version"], version)
            self.assertEqual(json.loads(rig["json"]), {"bones": [{"name": "root"}]})
            self.assertEqual(rig["atlas"], "rig.png\nsize: 4, 2\nr\n  xy: 0, 0\n  size: 4, 2\n")
            self.assertEqual([t[:2] for t in rig["textures"]], [[4, 2]])
            # the texts are stored scrambled
            self.assertNotIn(b"bones", data)
        desc = small_game()
        desc["sprites"].append({"name": "sBad", "size": [8, 8], "skeleton": {
            "version": 1, "json": "{}", "atlas": "", "textures": []}})
        with self.assertRaises(DescriptionError):
            build(desc)

    def test_extension_function_of_any_argument_count(self):
        desc = small_game()
        desc["extensions"] = [{"name": "pack", "files": [{"name": "lib.so", "functions": [
            {"name": "e_any", "id": 1, "args": -1}, {"name": "e_two", "id": 2, "args": [1, 2]}]}]}]
        data, _ = build(desc)
        funcs = parse.parse_all(Reader(data))["EXTN"][0]["files"][0]["functions"]
        self.assertEqual([f["args"] for f in funcs], [-1, [1, 2]])
        desc["extensions"][0]["files"][0]["functions"][0]["args"] = -2
        with self.assertRaises(DescriptionError):
            build(desc)

    def test_extension_negative_file_and_function_counts(self):
        desc = small_game()
        desc["extensions"] = [{"name": "none", "files": -1},
                              {"name": "pack", "files": [{"name": "lib.so", "functions": -1}]}]
        data, _ = build(desc)
        packages = parse.parse_all(Reader(data))["EXTN"]
        self.assertEqual(packages[0]["files"], -1)
        self.assertEqual(packages[1]["files"][0]["functions"], -1)
        desc["extensions"][0]["files"] = -2
        with self.assertRaises(DescriptionError):
            build(desc)

    def test_frames_round_trip_pixel_exact(self):
        loader = ImageLoader(FIXTURES)
        strip = loader.load("strip.png", "t")
        sprites = self.p["SPRT"]
        for k in range(3):
            got = self.r.tpag_image(sprites[0]["frames"][k])
            self.assertEqual(got.key(), strip.crop(4 * k, 0, 4, 4).key())
        enemy = self.desc["sprites"][1]["frames"]
        for k in range(2):
            want = loader.load(enemy[k], "t")
            self.assertEqual(self.r.tpag_image(sprites[1]["frames"][k]).key(), want.key())
        tiles = self.r.tpag_image(self.p["BGND"][1]["tpag"])
        self.assertEqual(tiles.pixel(0, 0), (255, 0, 0, 255))
        self.assertEqual(tiles.pixel(3, 1), (255, 255, 0, 255))

    def test_precise_masks(self):
        rec = u32(self.data, self.at["SPRT"] + 8)
        masks_at = rec + 80 + 4 * 2
        self.assertEqual(u32(self.data, masks_at), 2)
        # 4x4 frames: one byte per row, leftmost pixel in the top bit
        self.assertEqual(list(self.data[masks_at + 4:masks_at + 12]),
                         [0x00, 0x60, 0x60, 0x00, 0x80, 0x00, 0x00, 0x10])

    def test_objects_events_and_parents(self):
        objs = self.p["OBJT"]
        self.assertEqual([o["parent"] for o in objs], [-1, 0, 0, -1])
        self.assertEqual(objs[2]["mask"], 3)
        self.assertEqual(objs[2]["events"], [{"type": 4, "subtype": 1, "code": 3},
                                             {"type": 8, "subtype": 64, "code": 2},
                                             {"type": 14, "subtype": 0, "code": 2}])
        # every event-type offset points at a readable list, never 0
        rec = u32(self.data, self.at["OBJT"] + 4)
        self.assertEqual(u32(self.data, rec + 80), 15)
        offs = [u32(self.data, rec + 84 + 4 * t) for t in range(15)]
        self.assertNotIn(0, offs)
        self.assertEqual(len(set(offs)), 1)
        self.assertEqual(u32(self.data, offs[0]), 0)

    def test_rooms(self):
        title, level = self.p["ROOM"]
        self.assertEqual(level["creation_code"], 5)
        self.assertEqual(level["flags"], 0x20001)
        self.assertEqual(len(level["views"]), 8)
        self.assertEqual(level["views"][0]["follow"], 1)
        self.assertEqual([i["id"] for i in level["instances"]], list(range(100011, 100020)))
        # the map: row-major order, cell origin plus the legend's offset, template fields kept
        self.assertEqual([(i["x"], i["y"], i["object"]) for i in level["instances"][3:6]],
                         [(12, 164, 2), (24, 160, 3), (0, 168, 3)])
        self.assertEqual(level["instances"][5]["scale"], [1.0, 64.0])
        self.assertEqual(level["instances"][1]["colour"], 0x800000FF)
        layers = {L["name"]: L for L in level["layers"]}
        self.assertEqual(layers["Instances"]["instances"], [100011, 100012, 100014])
        self.assertEqual(layers["Walls"]["instances"], [100013, 100015, 100016, 100017, 100018, 100019])
        self.assertEqual(layers["Map"]["cells"], [[0, 1, 2], [3, 0, 268435457]])
        self.assertEqual(layers["Assets"]["sprites"][0]["rotation"], 45.0)
        self.assertEqual(title["layers"][1]["background"]["colour"], 0xFFCFF8E0)
        self.assertEqual(self.p["GEN8"]["last_tile_id"], 10000002)

    def test_code_chains_link_like_the_runner(self):
        code = self.p["CODE"]
        start, create = code[0]["bytecode_at"], code[1]["bytecode_at"]
        v = self.p["VARI"]
        self.assertEqual((v["globals"], v["instances"], v["locals"]), (1, 2, 2))
        self.assertEqual(v["entries"][0]["chain"], [start, start + 16])
        self.assertEqual(v["entries"][1]["chain"], [create])
        self.assertEqual(v["entries"][3]["id"], -6)
        f = self.p["FUNC"]
        self.assertEqual(f["functions"][0]["chain"], [start + 8, create + 8])
        self.assertEqual(f["code_locals"], [{"code": "tsl_Script_start", "locals": ["i", "j"]}])
        # variable reference words keep their top four bits
        self.assertEqual(u32(self.data, start + 4) >> 28, 0xA)
        self.assertEqual(u32(self.data, start + 4) & 0x0FFFFFFF, 16)
        # the runner's VARI step: walk each chain writing the id into the low 28 bits
        image = bytearray(self.data)
        for e in v["entries"]:
            for p in e["chain"]:
                word = u32(image, p + 4)
                struct.pack_into("<I", image, p + 4, (word & 0xF0000000) | (e["id"] & 0x0FFFFFFF))
        self.assertEqual(u32(image, start + 4), 0xA0000000)   # global "score" id 0
        self.assertEqual(u32(image, create + 4) & 0x0FFFFFFF, 0)

    def test_strings_table(self):
        strg = self.p["STRG"]
        self.assertEqual(strg[:2], ["hello", "world"])
        self.assertEqual(len(strg), len(set(strg)))
        self.assertIn("tsl_RoomCC_rLevel", strg)

    def test_sounds_groups_and_audio(self):
        snd = self.p["SOND"]
        self.assertEqual([s["audio_index"] for s in snd], [0, 1, -1, 0])
        self.assertEqual([s["group"] for s in snd], [0, 0, 0, 1])
        self.assertEqual(snd[0]["volume"], 0.5)
        self.assertEqual([a["format"] for a in self.p["AUDO"]],
                         ["WAV 1 ch 8-bit 8000 Hz 64 frames", "WAV 1 ch 16-bit 11025 Hz 4 frames"])
        self.assertEqual(list(self.extra), ["audiogroup1.dat"])
        group = self.extra["audiogroup1.dat"]
        self.assertEqual(group[8:12], b"AUDO")
        self.assertGreater(u32(group, 12), 0)
        entry = u32(group, 20)                      # offsets count from the group file's start
        n = u32(group, entry)
        self.assertEqual(group[entry + 4:entry + 8], b"RIFF")
        self.assertEqual(wav.describe(group[entry + 4:entry + 4 + n]), "WAV 2 ch 8-bit 8000 Hz 2 frames")

    def test_fonts_paths_shaders_timelines(self):
        fg, fk = self.p["FONT"]
        self.assertEqual([g["char"] for g in fk["glyphs"]], [65, 66])     # sorted by character
        self.assertEqual(fk["glyphs"][0]["kerning"], [[66, 1], [86, -1]])
        self.assertEqual(fk["size"], 10.5)
        self.assertEqual((fk["antialias"], fk["ascender_offset"]), (2, 1))
        self.assertEqual(fg["glyphs"][1]["rect"], [0, 0, 2, 3])
        self.assertEqual(self.p["PATH"][0]["points"], [[0.0, 0.0, 100.0], [100.0, 0.0, 50.0]])
        self.assertEqual(self.p["SHDR"][1]["extended"], 1)
        self.assertEqual(self.p["SHDR"][0]["vertex"], "void main() { gl_Position = vec4(0.0); }")
        self.assertEqual(self.p["TMLN"][0]["moments"], [{"time": 0, "code": 4}, {"time": 30, "code": 4}])
        self.assertEqual(self.p["GLOB"]["codes"], [6])
        self.assertEqual(self.p["TGIN"]["groups"][0]["sprites"], [0, 3])

    def test_deterministic(self):
        again, extra = build(self.desc)
        self.assertEqual(again, self.data)
        self.assertEqual(extra, self.extra)

    def test_png_texture_pages_hold_the_same_pixels(self):
        desc = small_game()
        desc["textures"]["format"] = "png"
        data, _ = build(desc)
        r = Reader(data)
        self.assertTrue(parse.parse_all(r)["TXTR"][0]["format"].startswith("PNG"))
        self.assertEqual(r.texture_image(0).key(), self.r.texture_image(0).key())


class OlderLayouts(unittest.TestCase):
    def test_version_14_and_major_1(self):
        desc = small_game()
        desc["header"].update(bytecode_version=14, major=1)
        for c in desc["code"]:
            for k in ("args", "local_names"):
                c.pop(k, None)
        for s in desc["sprites"]:
            if s:
                s.pop("speed_type", None)
        desc["backgrounds"][1].pop("tileset")
        desc["fonts"][1].pop("ascender_offset")
        desc["fonts"][1]["size"] = 10
        for room in desc["rooms"]:
            room.pop("layers")
            room.pop("map", None)
            for inst in room["instances"]:
                inst.pop("layer", None)
        data, _ = build(desc)
        r = Reader(data)
        p = parse.parse_all(r)
        self.assertEqual(p["SPRT"][0]["layout"], "plain")
        self.assertEqual(len(p["SPRT"][0]["frames"]), 3)
        entry = u32(data, r.chunk("TXTR")[0] + 4)
        self.assertEqual(u32(data, entry + 4), p["TXTR"][0]["data"])   # {flags, data}: no extra word
        self.assertEqual(data[p["TXTR"][0]["data"]:p["TXTR"][0]["data"] + 4], b"RAW ")
        self.assertEqual(u32(data, p["CODE"][0]["@"] + 4), 24)
        self.assertEqual(p["CODE"][0]["bytecode_at"], p["CODE"][0]["@"] + 8)
        names = [e["name"] for e in p["VARI"]["entries"]]
        self.assertEqual(names, ["score", "hp", "score", "x"])
        self.assertEqual(p["VARI"]["entries"][0]["chain"], [p["CODE"][0]["bytecode_at"], p["CODE"][0]["bytecode_at"] + 16])
        self.assertEqual(len(p["FUNC"]["functions"]), 2)
        self.assertNotIn("code_locals", p["FUNC"])
        self.assertNotIn("ascender_offset", p["FONT"][1])
        self.assertEqual(r.chunk("GEN8")[1], 128 + 12)   # room order at 128 for V >= 14
        self.assertEqual(p["ROOM"][1]["layer_format"], 0)
        self.assertNotIn("layers", p["ROOM"][1])

    def test_version_14_variable_list_of_one_name_reaches_the_runner(self):
        # The runner ignores a variable chunk shorter than 32 bytes, and one
        # 12-byte entry is far shorter.
        data, _ = build({"header": {"game_name": "OneVar", "bytecode_version": 14, "major": 1},
                         "variables": {"entries": [{"name": "only"}]}})
        r = Reader(data)
        self.assertGreaterEqual(r.chunk("VARI")[1], 32)
        self.assertEqual([e["name"] for e in parse.parse_all(r)["VARI"]["entries"]], ["only"])


if __name__ == "__main__":
    unittest.main()


class SmallCases(unittest.TestCase):
    def test_minimal_description(self):
        data, extra = build({"header": {"game_name": "Empty"}})
        r = Reader(data)
        p = parse.parse_all(r)
        self.assertEqual([t for t, _, _ in r.chunks], CHUNK_ORDER)
        self.assertEqual(p["GEN8"]["room_order"], [])
        self.assertEqual(p["TXTR"], [])
        self.assertEqual(p["VARI"]["entries"], [])
        self.assertGreaterEqual(r.chunk("VARI")[1], 32)
        self.assertEqual(extra, {})

    def test_frames_spread_over_several_pages(self):
        colours = ["#%02X%02X%02XFF" % (k * 20, 255 - k * 20, k * 7) for k in range(12)]
        desc = {"header": {"game_name": "Pages"}, "textures": {"page_size": 32, "gutter": 1},
                "sprites": [{"name": f"s{k}", "frames": [{"fill": c, "size": [10 + k % 3, 12]}]}
                            for k, c in enumerate(colours)]}
        data, _ = build(desc)
        r = Reader(data)
        p = parse.parse_all(r)
        self.assertGreater(len(p["TXTR"]), 1)
        used = set()
        for k, s in enumerate(p["SPRT"]):
            img = r.tpag_image(s["frames"][0])
            self.assertEqual((img.width, img.height), (10 + k % 3, 12))
            self.assertEqual(img.pixel(0, 0), (k * 20, 255 - k * 20, k * 7, 255))
            used.add(r.tpag_entry(s["frames"][0])["texture"])
        self.assertEqual(used, set(range(len(p["TXTR"]))))
        for t in range(len(p["TXTR"])):
            page = r.texture_image(t)
            self.assertLessEqual((page.width, page.height), (32, 32))
