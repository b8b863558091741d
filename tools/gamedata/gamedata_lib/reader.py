"""Reads any "game.unx" back into plain Python records.

The reader trusts nothing in the file: every offset, count and length is
checked against the file before use, and a bad one raises DataError naming
the byte offset. Layouts follow the header (bytecode version V and major
version) the same way the runner does. Records are dicts; the file offset of
each record is kept under "@" so a person can find it in a hex view.
"""

import struct

from . import png
from .errors import DataError, GameDataError

KNOWN_TAGS = ["GEN8", "GEN7", "GENL", "OPTN", "LANG", "EXTN", "SOND", "AGRP", "SPRT", "BGND", "PATH", "SCPT",
              "GLOB", "TSEN", "SHDR", "FONT", "TMLN", "OBJT", "ROOM", "TPAG", "TXTR", "CODE", "FUNC", "AUDO",
              "EMBI", "TGIN", "STRG", "VARI", "DAFL", "HELP", "RASP", "PSPS", "STAT"]


class Reader:
    def __init__(self, data):
        self.data = bytes(data)
        n = len(self.data)
        if n < 8 or self.data[:4] != b"FORM":
            raise DataError("not a game data file: it does not start with \"FORM\"")
        (length,) = struct.unpack_from("<I", self.data, 4)
        if length != n - 8:
            raise DataError(f"the FORM length word says {length} but the file has {n - 8} bytes after it; "
                            "the runner would read no chunk")
        self.chunks = []
        off = 8
        while off < n:
            if off + 8 > n:
                raise DataError(f"chunk header at {off:#x} runs past the end of the file")
            tag = self.data[off:off + 4].decode("latin-1")
            (clen,) = struct.unpack_from("<I", self.data, off + 4)
            if off + 8 + clen > n:
                raise DataError(f"chunk {tag!r} at {off:#x} claims {clen} bytes; only {n - off - 8} remain")
            self.chunks.append((tag, off + 8, clen))
            off += 8 + clen
        self.version = 0
        self.major = 0
        for tag, off, clen in self.chunks:
            if tag in ("GEN8", "GEN7", "GENL") and clen >= 48:
                self.version = self.u8(off + 1)
                self.major = self.u32(off + 44)
                break

    def chunk(self, tag):
        for t, off, clen in self.chunks:
            if t == tag:
                return off, clen
        return None

    def _need(self, off, size):
        if off < 0 or off + size > len(self.data):
            raise DataError(f"read of {size} bytes at {off:#x} is outside the file ({len(self.data)} bytes)")

    def _un(self, fmt, off):
        self._need(off, struct.calcsize("<" + fmt))
        return struct.unpack_from("<" + fmt, self.data, off)[0]

    def u8(self, off): return self._un("B", off)
    def u16(self, off): return self._un("H", off)
    def i16(self, off): return self._un("h", off)
    def u32(self, off): return self._un("I", off)
    def i32(self, off): return self._un("i", off)
    def f32(self, off): return round(self._un("f", off), 6)
    def u64(self, off): return self._un("Q", off)
    def i64(self, off): return self._un("q", off)

    def bytes(self, off, n):
        self._need(off, n)
        return self.data[off:off + n]

    def string(self, off):
        """The text a string field points at; None for 0."""
        p = self.u32(off)
        if p == 0:
            return None
        if p >= len(self.data):
            raise DataError(f"string field at {off:#x} points at {p:#x}, outside the file")
        end = self.data.find(b"\0", p)
        if end < 0:
            raise DataError(f"string at {p:#x} (from {off:#x}) has no terminating NUL")
        return self.data[p:end].decode("utf-8", "replace")

    def offsets(self, off, limit):
        """A list: u32 count then count u32 offsets; `limit` is the end of the chunk."""
        n = self.u32(off)
        if off + 4 + 4 * n > limit:
            raise DataError(f"list at {off:#x} claims {n} entries, more than its chunk holds")
        return [self.u32(off + 4 + 4 * k) for k in range(n)]

    def texture_image(self, index):
        """The decoded RGBA image of TXTR entry `index` (file numbering)."""
        ch = self.chunk("TXTR")
        if ch is None:
            raise DataError("the file has no TXTR chunk")
        off, clen = ch
        entries = self.offsets(off, off + clen)
        if not 0 <= index < len(entries):
            raise DataError(f"texture {index} does not exist ({len(entries)} textures)")
        e = entries[index]
        data_off = self.u32(e + (8 if self.major > 1 else 4))
        if data_off == 0:
            raise DataError(f"texture {index} has no data")
        head = self.bytes(data_off, 4)
        if head == b"RAW ":
            w, h, fmt = self.u32(data_off + 4), self.u32(data_off + 8), self.u32(data_off + 12)
            if fmt == 1:
                raise DataError(f"texture {index} is RGBA 4444, which this tool does not decode")
            return png.Image(w, h, self.bytes(data_off + 16, w * h * 4))
        if head == png.SIGNATURE[:4]:
            try:
                return png.decode(self.data[data_off:off + clen], f"texture {index}")
            except GameDataError as e:
                raise DataError(str(e)) from None
        raise DataError(f"texture {index} has an unknown format {head.hex()}")

    def tpag_entry(self, off):
        names = ["src_x", "src_y", "src_w", "src_h", "dst_x", "dst_y", "dst_w", "dst_h", "frame_w", "frame_h",
                 "texture"]
        return dict(zip(names, (self.i16(off + 2 * k) for k in range(11))))

    def tpag_image(self, off):
        """The pixels a texture-page entry shows, untrimmed into its frame."""
        e = self.tpag_entry(off)
        page = self.texture_image(e["texture"])
        img = page.crop(e["src_x"], e["src_y"], e["src_w"], e["src_h"])
        if (e["dst_x"], e["dst_y"], e["dst_w"], e["dst_h"]) == (0, 0, e["frame_w"], e["frame_h"]):
            return img
        out = bytearray(e["frame_w"] * e["frame_h"] * 4)
        for y in range(img.height):
            d = ((e["dst_y"] + y) * e["frame_w"] + e["dst_x"]) * 4
            out[d:d + img.width * 4] = img.rgba[y * img.width * 4:(y + 1) * img.width * 4]
        return png.Image(e["frame_w"], e["frame_h"], bytes(out))
