"""The PNG codec and the dumper's handling of damaged files."""

import struct
import unittest

from helpers import build, png_bytes, small_game, u32

from gamedata_lib import png
from gamedata_lib.dump import dump_bytes
from gamedata_lib.errors import DataError, GameDataError


def _with_idat(png_data, raw):
    """The same 1x1 PNG with its IDAT replaced: compressed `raw`, or junk for None."""
    import zlib
    head = png_data[:33]
    body = zlib.compress(raw) if raw is not None else b"\x78\x9c\xff\xff"
    chunk = struct.pack(">I", len(body)) + b"IDAT" + body + struct.pack(">I", zlib.crc32(b"IDAT" + body) & 0xFFFFFFFF)
    return head + chunk + png_data[-12:]


class PngCodec(unittest.TestCase):
    def test_decodes_every_accepted_kind_and_filter(self):
        rgba = [bytes([10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120]),
                bytes([200, 210, 220, 230, 1, 2, 3, 4, 250, 240, 230, 220])]
        want = b"".join(rgba)
        rgb_rows = [bytes(b for k, b in enumerate(r) if k % 4 != 3) for r in rgba]
        rgb_want = b"".join(bytes(r[k:k + 3]) + b"\xff" for r in rgba for k in range(0, 12, 4))
        cases = [
            ("RGBA none/sub", png_bytes(3, 2, 6, rgba, filters=[0, 1]), want),
            ("RGBA up/average", png_bytes(3, 2, 6, rgba, filters=[2, 3]), want),
            ("RGBA paeth", png_bytes(3, 2, 6, rgba, filters=[4, 4]), want),
            ("RGB", png_bytes(3, 2, 2, rgb_rows, filters=[1, 4]), rgb_want),
            ("grey", png_bytes(2, 1, 0, [bytes([7, 9])]), bytes([7, 7, 7, 255, 9, 9, 9, 255])),
            ("grey+alpha", png_bytes(1, 1, 4, [bytes([5, 6])]), bytes([5, 5, 5, 6])),
            ("palette with tRNS", png_bytes(3, 1, 3, [bytes([0, 1, 2])], plte=bytes(range(9)), trns=bytes([0, 128])),
             bytes([0, 1, 2, 0, 3, 4, 5, 128, 6, 7, 8, 255])),
        ]
        for what, data, expected in cases:
            with self.subTest(what):
                self.assertEqual(png.decode(data).rgba, expected)

    def test_encoder_round_trip_and_determinism(self):
        img = png.Image(3, 2, bytes(range(24)))
        data = png.encode(img)
        self.assertEqual(png.decode(data).key(), img.key())
        self.assertEqual(png.encode(img), data)

    def test_damaged_png_is_refused(self):
        good = png_bytes(1, 1, 6, [bytes(4)])
        bad_crc = bytearray(good)
        bad_crc[29] ^= 0xFF            # inside IHDR's CRC
        cases = [
            ("not a PNG", b"GIF89a", "not a PNG file"),
            ("bad CRC", bytes(bad_crc), "bad CRC"),
            ("truncated", good[:50], "runs past the end"),
            ("no IEND", good[:33], "ends before its IEND"),
            ("palette index outside", png_bytes(1, 1, 3, [bytes([3])], plte=bytes(3)), "palette entry 3"),
            ("bad filter", _with_idat(good, b"\x07" + bytes(4)), "unknown PNG row filter 7"),
            ("short data", _with_idat(good, b"\x00" + bytes(2)), "image data ends early"),
            ("corrupt zlib", _with_idat(good, None), "image data is corrupt"),
        ]
        for what, data, expected in cases:
            with self.subTest(what):
                with self.assertRaises(GameDataError) as cm:
                    png.decode(data, "x.png")
                self.assertIn(expected, str(cm.exception))


class DumpDamagedFiles(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.data, _ = build(small_game())

    def test_container_faults(self):
        cases = [
            ("empty", b"", "does not start with \"FORM\""),
            ("wrong length word", self.data[:-4], "the FORM length word says"),
            ("chunk past end", b"FORM" + struct.pack("<I", 12) + b"GEN8" + struct.pack("<I", 100) + bytes(4),
             "claims 100 bytes"),
        ]
        for what, data, expected in cases:
            with self.subTest(what):
                with self.assertRaises(DataError) as cm:
                    dump_bytes(data)
                self.assertIn(expected, str(cm.exception))

    def test_bad_offsets_are_reported_and_the_dump_goes_on(self):
        data = bytearray(self.data)
        sprt = data.find(b"SPRT") + 8
        struct.pack_into("<I", data, sprt + 4, len(data) + 1000)   # first sprite points outside the file
        text = dump_bytes(bytes(data))
        self.assertIn("== SPRT\n  error: read of 4 bytes at", text)
        self.assertIn("== ROOM: 2 entries", text)

    def test_huge_counts_do_not_allocate(self):
        data = bytearray(self.data)
        room = data.find(b"ROOM") + 8
        struct.pack_into("<I", data, room, 0x7FFFFFFF)
        self.assertIn("== ROOM\n  error: list at", dump_bytes(bytes(data)))

    def test_random_damage_gives_messages_not_crashes(self):
        import random
        rnd = random.Random(7)
        for n in range(300):
            data = bytearray(self.data)
            for _ in range(rnd.randint(1, 6)):
                pos = rnd.randrange(8, len(data) - 4) & ~3
                word = rnd.choice([0, 0xFFFFFFFF, 0x7FFFFFFF, rnd.randrange(1 << 32), rnd.randrange(len(data))])
                struct.pack_into("<I", data, pos, word)
            try:
                dump_bytes(bytes(data))
            except DataError:
                pass

    def test_unknown_and_ignored_chunks_are_named(self):
        extra = b"ABCD" + struct.pack("<I", 4) + bytes(4) + b"HELP" + struct.pack("<I", 0)
        data = bytearray(self.data + extra)
        struct.pack_into("<I", data, 4, len(data) - 8)
        text = dump_bytes(bytes(data), chunks_only=True)
        self.assertIn("ABCD at", text)
        self.assertIn("(unknown: the runner refuses to start a file with this chunk)", text)
        self.assertIn("HELP at", text)
        self.assertIn("(ignored by the runner)", text)

    def test_dump_lists_every_record(self):
        text = dump_bytes(self.data, "small.unx")
        self.assertTrue(text.startswith("small.unx: %d bytes, bytecode version 17, major version 2\nchunks:\n  GEN8 at 0x8"
                                        % len(self.data)))
        for line in ['== SPRT: 5 entries', '  [2] empty', 'name: "sPlayer"', '== OBJT: 4 entries',
                     '[0] type=4 subtype=1 code=3', 'instances=[100011, 100012, 100014]', 'chain=[', 'code="tsl_Script_start"',
                     '== TXTR: 1 entries', 'format="RAW 64x32 pixel format 0"', 'room_order: [0, 1]']:
            self.assertTrue(line in text, line)
        self.assertEqual(u32(self.data, 4), len(self.data) - 8)


if __name__ == "__main__":
    unittest.main()
