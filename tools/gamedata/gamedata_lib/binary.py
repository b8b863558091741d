"""Chunk writer and file assembler.

Every offset inside "game.unx" is absolute (counted from the "F" of "FORM"), but
a chunk is built before its place in the file is known. So a chunk is written
with symbolic references: `ref(symbol)` leaves a zero word and a relocation,
`label(symbol)` marks where a symbol lives. `assemble` lays the chunks out one
after the other, turns labels into file offsets and fills every relocation.
Symbols are tuples; ("str", text) is reserved for strings, which live in STRG.

Invariants kept: every chunk, record and blob starts on a 4-byte boundary and
every chunk length is a multiple of 4; a symbol is defined once in the file;
a reference to an undefined symbol is an error, never a silent zero.
"""

import struct

from .errors import GameDataError


_FIELD_WORDS = {"u8": "8-bit unsigned", "u16": "16-bit unsigned", "i16": "16-bit signed",
               "i32": "32-bit signed", "u32": "32-bit unsigned", "f32": "32-bit floating-point",
               "i64": "64-bit signed", "u64": "64-bit unsigned"}


class ChunkWriter:
    def __init__(self, tag):
        if len(tag) != 4:
            raise ValueError(tag)
        self.tag = tag
        self.data = bytearray()
        self.relocs = []     # (position, symbol, addend)
        self.labels = {}     # symbol -> position inside the chunk data
        self.record = None   # index of the table record being written, for messages

    def here(self):
        return len(self.data)

    def _pack(self, fmt, value, what):
        try:
            self.data += struct.pack("<" + fmt, value)
        except struct.error:
            place = f"{self.tag} record {self.record}" if self.record is not None else self.tag
            raise GameDataError(f"{place}: the value {value!r} does not fit a {_FIELD_WORDS[what]} field") \
                from None

    def u8(self, v): self._pack("B", int(v), "u8")
    def u16(self, v): self._pack("H", int(v), "u16")
    def i16(self, v): self._pack("h", int(v), "i16")
    def i32(self, v): self._pack("i", int(v), "i32")
    def f32(self, v): self._pack("f", float(v), "f32")
    def i64(self, v): self._pack("q", int(v), "i64")
    def u64(self, v): self._pack("Q", int(v), "u64")

    def u32(self, v):
        v = int(v)
        if -0x80000000 <= v < 0:
            v &= 0xFFFFFFFF     # words such as -1 are stored as two's complement
        self._pack("I", v, "u32")

    def raw(self, b):
        self.data += b

    def align(self, n=4):
        while len(self.data) % n:
            self.data.append(0)

    def label(self, symbol):
        if symbol in self.labels:
            raise GameDataError(f"{self.tag}: symbol {symbol!r} defined twice")
        self.labels[symbol] = len(self.data)

    def ref(self, symbol, addend=0):
        """A u32 file offset of `symbol` (+addend); None writes 0, "no such thing"."""
        if symbol is None:
            self.u32(0)
            return
        self.relocs.append((len(self.data), symbol, addend))
        self.u32(0)

    def string(self, text):
        if text is None:
            self.u32(0)
        else:
            self.ref(("str", str(text)))

    def patch_u32(self, pos, v):
        struct.pack_into("<I", self.data, pos, int(v) & 0xFFFFFFFF)

    def patch_i32(self, pos, v):
        struct.pack_into("<i", self.data, pos, int(v))

    def table(self, items, write_item, symbol_base):
        """A resource list: u32 count, count u32 offsets, then the records.

        `items` may hold None for an empty slot (offset 0)."""
        self.u32(len(items))
        for i, item in enumerate(items):
            self.ref(None if item is None else symbol_base + (i,))
        for i, item in enumerate(items):
            if item is None:
                continue
            self.align()
            self.label(symbol_base + (i,))
            self.record = i
            write_item(i, item)
            self.record = None
        self.align()


def assemble(chunks):
    """Lay out `chunks` in order inside a FORM container and resolve references."""
    out = bytearray(b"FORM\0\0\0\0")
    where = {}
    placed = []
    for c in chunks:
        c.align()
        out += c.tag.encode("ascii") + struct.pack("<I", len(c.data))
        base = len(out)
        out += c.data
        placed.append((c, base))
        for sym, pos in c.labels.items():
            if sym in where:
                raise GameDataError(f"{c.tag}: symbol {sym!r} is also defined in another chunk")
            where[sym] = base + pos
    for c, base in placed:
        for pos, sym, addend in c.relocs:
            if sym not in where:
                raise GameDataError(f"{c.tag}: reference to {sym!r}, which no chunk defines")
            struct.pack_into("<I", out, base + pos, where[sym] + addend)
    struct.pack_into("<I", out, 4, len(out) - 8)
    return bytes(out), where
