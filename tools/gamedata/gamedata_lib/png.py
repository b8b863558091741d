"""Minimal PNG codec: 8-bit, non-interlaced images in, RGBA 8-bit images out.

Accepted colour types: RGBA (6), RGB (2), palette (3, with tRNS alpha), grey (0)
and grey+alpha (4), all at bit depth 8. Anything else (16-bit, packed depths,
interlacing) is refused with a message naming what was found. Decoded images
are RGBA bytes, rows top to bottom. The encoder writes RGBA with filter 0 on
every row and a fixed zlib level, so the same pixels always give the same bytes.
"""

import struct
import zlib

from .errors import GameDataError

SIGNATURE = b"\x89PNG\r\n\x1a\n"
_CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}
_TYPE_NAMES = {0: "grey", 2: "RGB", 3: "palette", 4: "grey+alpha", 6: "RGBA"}


class Image:
    """RGBA 8-bit pixels; `rgba` has width*height*4 bytes."""

    def __init__(self, width, height, rgba):
        if len(rgba) != width * height * 4:
            raise ValueError("pixel buffer does not match the size")
        self.width = width
        self.height = height
        self.rgba = bytes(rgba)

    def crop(self, x, y, w, h):
        if x < 0 or y < 0 or w <= 0 or h <= 0 or x + w > self.width or y + h > self.height:
            raise GameDataError(f"rectangle {x},{y} {w}x{h} is outside the {self.width}x{self.height} image")
        rows = []
        for r in range(y, y + h):
            start = (r * self.width + x) * 4
            rows.append(self.rgba[start:start + w * 4])
        return Image(w, h, b"".join(rows))

    def pixel(self, x, y):
        i = (y * self.width + x) * 4
        return tuple(self.rgba[i:i + 4])

    def key(self):
        return (self.width, self.height, self.rgba)


def _tag(ctype):
    """A chunk type as text: its letters, or its bytes in hex when they are not letters."""
    if all(65 <= c <= 90 or 97 <= c <= 122 for c in ctype):
        return ctype.decode("ascii")
    return "of type " + ctype.hex(" ").upper()


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def _unfilter(raw, width, height, bpp, name):
    stride = width * bpp
    out = bytearray(stride * height)
    prev = bytearray(stride)
    pos = 0
    for y in range(height):
        if pos + 1 + stride > len(raw):
            raise GameDataError(f"{name}: image data ends early (row {y})")
        ftype = raw[pos]
        line = bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        if ftype == 0:
            pass
        elif ftype == 1:
            for i in range(bpp, stride):
                line[i] = (line[i] + line[i - bpp]) & 0xFF
        elif ftype == 2:
            for i in range(stride):
                line[i] = (line[i] + prev[i]) & 0xFF
        elif ftype == 3:
            for i in range(stride):
                left = line[i - bpp] if i >= bpp else 0
                line[i] = (line[i] + ((left + prev[i]) >> 1)) & 0xFF
        elif ftype == 4:
            for i in range(stride):
                left = line[i - bpp] if i >= bpp else 0
                upleft = prev[i - bpp] if i >= bpp else 0
                line[i] = (line[i] + _paeth(left, prev[i], upleft)) & 0xFF
        else:
            raise GameDataError(f"{name}: unknown PNG row filter {ftype} in row {y}")
        out[y * stride:(y + 1) * stride] = line
        prev = line
    return out


def decode(data, name="PNG"):
    if not data.startswith(SIGNATURE):
        raise GameDataError(f"{name}: not a PNG file")
    pos = len(SIGNATURE)
    header = None
    palette = None
    trns = None
    idat = bytearray()
    while True:
        if pos + 8 > len(data):
            raise GameDataError(f"{name}: PNG ends before its IEND chunk")
        length, ctype = struct.unpack_from(">I4s", data, pos)
        body = data[pos + 8:pos + 8 + length]
        if len(body) != length or pos + 12 + length > len(data):
            raise GameDataError(f"{name}: PNG chunk {_tag(ctype)} runs past the end of the file")
        (crc,) = struct.unpack_from(">I", data, pos + 8 + length)
        if zlib.crc32(ctype + body) & 0xFFFFFFFF != crc:
            raise GameDataError(f"{name}: PNG chunk {_tag(ctype)} has a bad CRC")
        pos += 12 + length
        if ctype == b"IHDR":
            if length != 13:
                raise GameDataError(f"{name}: IHDR has length {length}, expected 13")
            header = struct.unpack(">IIBBBBB", body)
        elif ctype == b"PLTE":
            palette = body
        elif ctype == b"tRNS":
            trns = body
        elif ctype == b"IDAT":
            idat += body
        elif ctype == b"IEND":
            break
    if header is None:
        raise GameDataError(f"{name}: PNG has no IHDR chunk")
    width, height, depth, ctype, comp, filt, interlace = header
    if width == 0 or height == 0:
        raise GameDataError(f"{name}: PNG has zero size")
    if ctype not in _CHANNELS:
        raise GameDataError(f"{name}: unknown PNG colour type {ctype}")
    if depth != 8:
        raise GameDataError(f"{name}: {_TYPE_NAMES[ctype]} PNG with bit depth {depth} is not supported "
                            "(only 8-bit images are)")
    if interlace != 0:
        raise GameDataError(f"{name}: interlaced PNG is not supported")
    if comp != 0 or filt != 0:
        raise GameDataError(f"{name}: unknown PNG compression or filter method")
    try:
        raw = zlib.decompress(bytes(idat))
    except zlib.error as e:
        raise GameDataError(f"{name}: PNG image data is corrupt ({e})") from None
    bpp = _CHANNELS[ctype]
    px = _unfilter(raw, width, height, bpp, name)
    n = width * height
    out = bytearray(n * 4)
    if ctype == 6:
        out[:] = px
    elif ctype == 2:
        out[0::4] = px[0::3]
        out[1::4] = px[1::3]
        out[2::4] = px[2::3]
        out[3::4] = b"\xff" * n
    elif ctype == 0:
        out[0::4] = px
        out[1::4] = px
        out[2::4] = px
        out[3::4] = b"\xff" * n
    elif ctype == 4:
        out[0::4] = px[0::2]
        out[1::4] = px[0::2]
        out[2::4] = px[0::2]
        out[3::4] = px[1::2]
    else:
        if palette is None or len(palette) % 3:
            raise GameDataError(f"{name}: palette PNG without a valid PLTE chunk")
        entries = len(palette) // 3
        alpha = bytes(trns or b"") + b"\xff" * entries
        lut = [palette[i * 3:i * 3 + 3] + alpha[i:i + 1] for i in range(entries)]
        for i, index in enumerate(px):
            if index >= entries:
                raise GameDataError(f"{name}: pixel uses palette entry {index}, palette has {entries}")
            out[i * 4:i * 4 + 4] = lut[index]
    return Image(width, height, bytes(out))


def _chunk(ctype, body):
    return struct.pack(">I", len(body)) + ctype + body + struct.pack(">I", zlib.crc32(ctype + body) & 0xFFFFFFFF)


def encode(image):
    stride = image.width * 4
    raw = bytearray()
    for y in range(image.height):
        raw.append(0)
        raw += image.rgba[y * stride:(y + 1) * stride]
    ihdr = struct.pack(">IIBBBBB", image.width, image.height, 8, 6, 0, 0, 0)
    return (SIGNATURE + _chunk(b"IHDR", ihdr) + _chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + _chunk(b"IEND", b""))
