"""Image and sound resources: SPRT, BGND, FONT, EMBI, TPAG, TGIN, TXTR, SOND, AGRP, AUDO, SHDR, PATH.

Every image a resource shows (sprite frame, background, font sheet, embedded
image) gets one texture-page entry; identical images share it. Entries are
only numbered here; they are placed on pages by `pack_textures`, which must
run after every resource that registers images and before TPAG, TGIN and TXTR
are written.
"""

import json
import struct

from . import images, png, wav
from .binary import ChunkWriter
from .description import Obj, check_float, check_int, resolve_path
from .errors import DescriptionError, GameDataError

COLLISION = {"rectangle": 0, "precise": 1, "rotated": 2}
BBOX_MODES = {"auto": 0, "full": 1, "manual": 2}
SPEED_TYPES = {"fps": 0, "per_frame": 1}
PATH_KINDS = {"straight": 0, "smooth": 1}


def _choice(o, key, table, default):
    v = o.raw(key, default)
    if isinstance(v, str):
        if v not in table:
            raise DescriptionError(o.at(key), f"expected one of {', '.join(table)} or a number")
        return table[v]
    return check_int(v, o.at(key))


def _pair(o, key, default, conv=check_int):
    v = o.raw(key, default)
    if not isinstance(v, list) or len(v) != 2:
        raise DescriptionError(o.at(key), "expected a list of two numbers")
    return [conv(v[0], f"{o.at(key)}[0]"), conv(v[1], f"{o.at(key)}[1]")]


def _size(o, key, default):
    """A [width, height] pair; both must be at least 1."""
    v = o.raw(key, default)
    if not isinstance(v, list) or len(v) != 2:
        raise DescriptionError(o.at(key), "expected [width, height]")
    for k, x in enumerate(v):
        n = check_int(x, f"{o.at(key)}[{k}]")
        if n < 1:
            raise DescriptionError(o.at(key), f"the {('width', 'height')[k]} is {n}; sizes must be at least 1")
    return [int(v[0]), int(v[1])]


def image_entry(b, source, where):
    """Registers an image; returns its texture-page entry symbol and the image."""
    img = b.loader.load(source, where)
    return _register(b, img, where), img


# ---- sprites -------------------------------------------------------------

def _frames(b, o):
    out = []
    if o.has("strip"):
        so = o.obj("strip")
        img = b.loader.load(so.raw("image"), so.at("image"))
        n = so.int("count", lo=1)
        so.done()
        if img.width % n:
            raise DescriptionError(so.at("count"), f"the {img.width}-pixel strip does not split into {n} frames")
        fw = img.width // n
        for k in range(n):
            out.append(img.crop(k * fw, 0, fw, img.height))
    for j, source in enumerate(o.list("frames")):
        out.append(b.loader.load(source, f"{o.at('frames')}[{j}]"))
    return out


def _register(b, img, where):
    key = img.key()
    if key not in b.image_index:
        b.image_index[key] = len(b.images)
        b.images.append(img)
        b.image_places.append(where)
    return ("TPAG", "entry", b.image_index[key])


def _mask(img):
    stride = (img.width + 7) // 8
    out = bytearray(stride * img.height)
    for y in range(img.height):
        for x in range(img.width):
            if img.rgba[(y * img.width + x) * 4 + 3]:
                out[y * stride + x // 8] |= 0x80 >> (x % 8)
    return out


def _auto_bbox(frames, w, h):
    left, top, right, bottom = w, h, -1, -1
    for img in frames:
        for y in range(h):
            row = img.rgba[y * w * 4:(y + 1) * w * 4]
            xs = [x for x in range(w) if row[x * 4 + 3]]
            if xs:
                left, right = min(left, xs[0]), max(right, xs[-1])
                top, bottom = min(top, y), max(bottom, y)
    if right < 0:
        return [0, 0, w - 1, h - 1]
    return [left, top, right, bottom]


# ---- skeleton sprites ------------------------------------------------------

def scramble(data):
    """The reversible scrambling of a skeleton record's texts (its own inverse)."""
    return bytes(b ^ ((0x5C + 29 * i) & 0xFF) for i, b in enumerate(data))


def _text(b, o, key, as_json):
    """A file name, or the text itself (an object or list is written as JSON)."""
    v = o.raw(key)
    if isinstance(v, (dict, list)) and as_json:
        return json.dumps(v).encode("utf-8")
    if isinstance(v, list) and all(isinstance(line, str) for line in v):
        return "\n".join(v).encode("utf-8") + b"\n"
    if isinstance(v, str):
        if v.endswith((".json", ".atlas", ".txt")):
            with open(resolve_path(b.base_dir, v, o.at(key)), "rb") as f:
                return f.read()
        return v.encode("utf-8")
    raise DescriptionError(o.at(key), "expected a file name, a text, a list of lines" +
                           (" or a JSON object" if as_json else ""))


def skeleton_record(b, raw, where):
    """The skeleton record of a sprite: version, lengths, texts (scrambled), textures."""
    o = Obj(raw, where)
    version = o.int("version", 2, lo=1, hi=2)
    js = _text(b, o, "json", True)
    atlas = _text(b, o, "atlas", False)
    textures = [b.loader.load(t, f"{o.at('textures')}[{k}]") for k, t in enumerate(o.list("textures"))]
    o.done()
    out = bytearray(struct.pack("<I", version))
    if version == 1:
        if len(textures) != 1:
            raise DescriptionError(o.at("textures"), "a version-1 skeleton record holds exactly one texture")
        data = png.encode(textures[0])
        out += struct.pack("<IIIii", len(js), len(atlas), len(data), textures[0].width, textures[0].height)
        out += scramble(js) + scramble(atlas) + data
    else:
        out += struct.pack("<III", len(js), len(atlas), len(textures))
        out += scramble(js) + scramble(atlas)
        for t in textures:
            data = png.encode(t)
            out += struct.pack("<iiI", t.width, t.height, len(data)) + data
    return bytes(out)


def write_sprt(b):
    w = ChunkWriter("SPRT")

    def rec(i, raw):
        o = Obj(raw, f"sprites[{i}]")
        name = o.str("name")
        frames = _frames(b, o)
        skeleton = skeleton_record(b, o.raw("skeleton"), o.at("skeleton")) if o.has("skeleton") else None
        if skeleton is not None and frames:
            raise DescriptionError(o.where, "a skeleton sprite has no frames")
        if o.has("size"):
            sw, sh = _size(o, "size", None)
        elif frames:
            sw, sh = frames[0].width, frames[0].height
        else:
            raise DescriptionError(o.where, "a sprite without frames needs a 'size'")
        for j, f in enumerate(frames):
            if (f.width, f.height) != (sw, sh):
                raise DescriptionError(o.at("frames"), f"frame {j} is {f.width}x{f.height}, the sprite is {sw}x{sh}")
        collision = _choice(o, "collision", COLLISION, "rectangle")
        mode = _choice(o, "bbox_mode", BBOX_MODES, "full")
        if mode == 2:
            box = o.raw("bbox")
            if not isinstance(box, list) or len(box) != 4:
                raise DescriptionError(o.at("bbox"), "expected [left, top, right, bottom]")
            left, top, right, bottom = [check_int(v, f"{o.at('bbox')}[{k}]") for k, v in enumerate(box)]
        elif mode == 0:
            left, top, right, bottom = _auto_bbox(frames, sw, sh)
        else:
            left, top, right, bottom = 0, 0, sw - 1, sh - 1
        masks_kind = o.str("masks", "per_frame" if collision == 1 else "none")
        if masks_kind == "none":
            masks = []
        elif masks_kind == "per_frame":
            masks = [_mask(f) for f in frames]
        elif masks_kind == "one":
            merged = None
            for f in frames:
                m = _mask(f)
                merged = m if merged is None else bytearray(x | y for x, y in zip(merged, m))
            masks = [merged] if merged is not None else []
        else:
            raise DescriptionError(o.at("masks"), "masks is 'none', 'per_frame' or 'one'")
        ox, oy = _pair(o, "origin", [0, 0])
        layout = o.str("layout", "extended" if b.v2 or skeleton is not None else "plain")
        if skeleton is not None and layout != "extended":
            raise DescriptionError(o.at("layout"), "a skeleton sprite needs the extended layout")
        speed = o.float("speed", 15.0)
        speed_type = _choice(o, "speed_type", SPEED_TYPES, "fps")
        w.string(name)
        for v in (sw, sh, left, right, bottom, top):
            w.i32(v)
        w.i32(o.bool("transparent", True))
        w.i32(o.bool("smooth", False))
        w.i32(o.bool("preload", True))
        w.i32(mode)
        w.i32(collision)
        w.i32(ox)
        w.i32(oy)
        if layout == "extended":
            if not b.v2 and frames:
                raise DescriptionError(o.at("layout"), "the extended layout carries frames only with "
                                       "major version 2 or more")
            w.i32(-1)
            w.u32(1)         # layout version
            w.u32(0 if skeleton is None else 2)  # bitmap or skeleton sprite
            if b.v2:
                w.f32(speed)
                w.i32(speed_type)
            if skeleton is not None:
                w.raw(skeleton)
                w.align()
                o.done()
                return
            if b.v2:
                w.u32(len(frames))
        elif layout == "plain":
            w.u32(len(frames))
            if not frames and b.v2:
                w.u32(0)     # with no frames the reader takes the next word as the count
        else:
            raise DescriptionError(o.at("layout"), "layout is 'extended' or 'plain'")
        syms = [_register(b, f, f"{o.at('frames')} (frame {k})") for k, f in enumerate(frames)]
        b.resource_images[("sprite", i)] = syms
        for sym in syms:
            w.ref(sym)
        w.u32(len(masks))
        for m in masks:
            w.raw(bytes(m))
        w.align()
        o.done()

    w.table(b.root.list("sprites"), rec, ("SPRT", "rec"))
    return w


# ---- backgrounds / tile sets --------------------------------------------

def write_bgnd(b):
    w = ChunkWriter("BGND")

    def rec(i, raw):
        o = Obj(raw, f"backgrounds[{i}]")
        w.string(o.str("name"))
        w.i32(o.bool("transparent", False))
        w.i32(o.bool("smooth", False))
        w.i32(o.bool("preload", True))
        img = None
        if o.raw("image", None) is not None:
            sym, img = image_entry(b, o.raw("image"), o.at("image"))
            b.resource_images[("background", i)] = [sym]
            w.ref(sym)
        else:
            w.u32(0)
        ts = o.obj("tileset", None)
        if ts is not None and not b.v2:
            raise DescriptionError(o.at("tileset"), "tile sets need major version 2 or more")
        if b.v2:
            if ts is None:
                w.u32(0)
            else:
                tw, th = _pair(ts, "tile_size", None)
                bx, by = _pair(ts, "border", [0, 0])
                if tw <= 0 or th <= 0:
                    raise DescriptionError(ts.at("tile_size"), "tile sizes must be positive")
                cw, ch = tw + 2 * bx, th + 2 * by
                iw, ih = (img.width, img.height) if img else (0, 0)
                cols = ts.int("columns", max(iw // cw, 1), 1)
                fpt = ts.int("frames_per_tile", 1, 0)
                count = ts.int("tile_count", cols * (ih // ch), 0)
                tiles = ts.list("tiles", list(range(count * fpt)))
                if len(tiles) != count * fpt:
                    raise DescriptionError(ts.at("tiles"), f"expected tile_count x frames_per_tile = "
                                           f"{count * fpt} ids, found {len(tiles)}")
                w.u32(2)
                for v in (tw, th, bx, by, cols, fpt, count, 0):
                    w.i32(v)
                w.i64(ts.int("frame_time", 0, 0, 0x7FFFFFFFFFFFFFFF))
                for k, t in enumerate(tiles):
                    w.u32(check_int(t, f"{ts.at('tiles')}[{k}]", 0, 0xFFFFFFFF))
                ts.done()
        o.done()

    w.table(b.root.list("backgrounds"), rec, ("BGND", "rec"))
    return w


# ---- fonts -----------------------------------------------------------------

def _char(v, where):
    if isinstance(v, str):
        if len(v) != 1:
            raise DescriptionError(where, "a character is one letter or a code number")
        return ord(v)
    return check_int(v, where, 0, 0xFFFF)


def write_font(b):
    w = ChunkWriter("FONT")

    def rec(i, raw):
        o = Obj(raw, f"fonts[{i}]")
        glyphs = {}

        def add(g):
            if g["char"] in glyphs:
                raise DescriptionError(g["where"], f"character {g['char']} has two glyphs")
            glyphs[g["char"]] = g

        sym, img = image_entry(b, o.raw("image"), o.at("image"))
        b.resource_images[("font", i)] = [sym]
        grid = o.obj("grid", None)
        if grid is not None:
            cw, ch = _size(grid, "cell", None)
            chars = grid.str("chars")
            cols = grid.int("columns", max(img.width // max(cw, 1), 1), 1)
            shift = grid.int("shift", cw)
            off = grid.int("offset", 0)
            for k, c in enumerate(chars):
                add({"char": ord(c), "rect": [(k % cols) * cw, (k // cols) * ch, cw, ch], "shift": shift,
                     "offset": off, "kerning": [], "where": grid.at("chars")})
            grid.done()
        for k, raw_g in enumerate(o.list("glyphs")):
            g = Obj(raw_g, f"{o.at('glyphs')}[{k}]")
            rect = g.raw("rect")
            if not isinstance(rect, list) or len(rect) != 4:
                raise DescriptionError(g.at("rect"), "expected [x, y, width, height]")
            kern = []
            for m, kp in enumerate(g.list("kerning")):
                if not isinstance(kp, list) or len(kp) != 2:
                    raise DescriptionError(f"{g.at('kerning')}[{m}]", "expected [other character, amount]")
                kern.append((_char(kp[0], f"{g.at('kerning')}[{m}]"),
                             check_int(kp[1], f"{g.at('kerning')}[{m}]", -0x8000, 0x7FFF)))
            # Glyph fields are 16-bit signed words in the file.
            rr = [check_int(v, f"{g.at('rect')}[{n}]", -0x8000, 0x7FFF) for n, v in enumerate(rect)]
            for n in (2, 3):
                if rr[n] < 0:
                    raise DescriptionError(g.at("rect"), f"the {('width', 'height')[n - 2]} is {rr[n]}; "
                                           "a glyph's size cannot be negative")
            add({"char": _char(g.raw("char"), g.at("char")), "rect": rr,
                 "shift": g.int("shift", rr[2], -0x8000, 0x7FFF), "offset": g.int("offset", 0, -0x8000, 0x7FFF),
                 "kerning": sorted(kern), "where": g.where})
            g.done()
        for c, g in glyphs.items():
            x, y, gw, gh = g["rect"]
            if x < 0 or y < 0 or x + gw > img.width or y + gh > img.height:
                raise DescriptionError(g["where"], f"glyph {c} lies outside the {img.width}x{img.height} font image")
        chars = sorted(glyphs)
        first = _char(o.raw("first", chars[0] if chars else 32), o.at("first"))
        last = _char(o.raw("last", chars[-1] if chars else 32), o.at("last"))
        charset = o.int("charset", 0, 0, 255)
        aa = o.int("antialias", 1, 0, 254)
        w.string(o.str("name"))
        w.string(o.str("face", o.str("name")))
        size = o.raw("size", 12)
        if isinstance(size, float) and not size.is_integer():
            if b.version < 17:
                raise DescriptionError(o.at("size"), "fractional font sizes need bytecode version 17 or later")
            w.f32(-abs(size))   # a set sign bit marks the float form
        else:
            w.u32(check_int(size, o.at("size"), 1, 0x7FFFFFFF))
        w.i32(o.bool("bold"))
        w.i32(o.bool("italic"))
        w.u32(first | (charset << 16) | ((aa + 1) << 24))
        w.u32(last)
        w.ref(sym)
        sx, sy = _pair(o, "scale", [1.0, 1.0], check_float)
        w.f32(sx)
        w.f32(sy)
        if b.version > 16:
            w.i32(o.int("ascender_offset", 0))
        w.u32(len(chars))
        for c in chars:
            w.ref(("FONT", "glyph", i, c))
        for c in chars:
            g = glyphs[c]
            w.label(("FONT", "glyph", i, c))
            w.u16(c)
            for v in g["rect"]:
                w.i16(v)
            w.i16(g["shift"])
            w.i16(g["offset"])
            w.u16(len(g["kerning"]))
            for other, amount in g["kerning"]:
                w.u16(other)
                w.i16(amount)
        o.done()

    w.table(b.root.list("fonts"), rec, ("FONT", "rec"))
    return w


def write_embi(b):
    w = ChunkWriter("EMBI")
    items = b.root.list("embedded_images")
    w.u32(1)
    w.u32(len(items))
    for i, raw in enumerate(items):
        o = Obj(raw, f"embedded_images[{i}]")
        w.string(o.str("name"))
        sym, _ = image_entry(b, o.raw("image"), o.at("image"))
        w.ref(sym)
        o.done()
    return w


# ---- texture pages ---------------------------------------------------------

def pack_textures(b):
    to = b.root.obj("textures", {})
    size = to.int("page_size", 1024, 16, 16384)
    gutter = to.int("gutter", 2, 0, 64)
    b.texture_format = to.str("format", "raw")
    if b.texture_format not in ("raw", "png"):
        raise DescriptionError(to.at("format"), "format is 'raw' or 'png'")
    to.done()
    room = size - 2 * gutter
    for img, where in zip(b.images, b.image_places):
        if img.width > room or img.height > room:
            raise DescriptionError(where, f"the image of {img.width}x{img.height} does not fit a {size}x{size} "
                                   f"texture page with a {gutter}-pixel gutter; raise textures.page_size")
    try:
        b.placements, b.pages = images.pack(b.images, size, gutter)
    except GameDataError as e:
        raise DescriptionError("textures", str(e)) from None


def write_tpag(b):
    w = ChunkWriter("TPAG")

    def entry(i, pl):
        img = pl.image
        for v in (pl.x, pl.y, img.width, img.height, 0, 0, img.width, img.height, img.width, img.height, pl.page):
            w.i16(v)

    w.table(b.placements, entry, ("TPAG", "entry"))
    return w


def write_txtr(b):
    w = ChunkWriter("TXTR")

    def entry(i, page):
        w.u32(0)
        if b.v2:
            w.u32(0)
        w.ref(("TXTR", "data", i))

    w.table(b.pages, entry, ("TXTR", "rec"))
    for i, page in enumerate(b.pages):
        w.align()
        w.label(("TXTR", "data", i))
        if b.texture_format == "png":
            w.raw(png.encode(page))
        else:
            w.raw(b"RAW " + struct.pack("<III", page.width, page.height, 0) + page.rgba)
    return w


def write_tgin(b):
    w = ChunkWriter("TGIN")
    items = b.root.list("texture_groups")
    w.u32(1)

    def pages_of(symbols):
        return sorted({b.placements[s[2]].page for s in symbols})

    def group(i, raw):
        o = Obj(raw, f"texture_groups[{i}]")
        w.string(o.str("name"))
        lists = []
        pages = set()
        for key, kind in (("sprites", "sprite"), (None, None), ("fonts", "font"), ("tilesets", "background")):
            if key is None:
                lists.append([])
                continue
            ids = [b.names[kind].resolve(v, f"{o.at(key)}[{k}]", none_ok=False) for k, v in enumerate(o.list(key))]
            lists.append(ids)
            for idx in ids:
                pages.update(pages_of(b.resource_images.get((kind, idx), [])))
        lists.insert(0, sorted(pages))
        for k in range(5):
            w.ref(("TGIN", "list", i, k))
        for k, ids in enumerate(lists):
            w.label(("TGIN", "list", i, k))
            w.u32(len(ids))
            for v in ids:
                w.u32(v)
        o.done()

    w.table(items, group, ("TGIN", "rec"))
    return w


# ---- sounds ----------------------------------------------------------------

def write_sounds(b):
    """SOND, AGRP, the AUDO of the main file and the audio group files."""
    groups = b.root.list("audio_groups")
    for i, g in enumerate(groups):
        if not isinstance(g, str) or not g:
            raise DescriptionError(f"audio_groups[{i}]", "expected a group name")
    group_names = {g: i for i, g in enumerate(groups)}
    audo = {}     # group -> list of blobs
    sond = ChunkWriter("SOND")

    def rec(i, raw):
        o = Obj(raw, f"sounds[{i}]")
        name = o.str("name")
        gv = o.raw("group", 0)
        if isinstance(gv, str):
            if gv not in group_names:
                raise DescriptionError(o.at("group"), f"there is no audio group named '{gv}'")
            group = group_names[gv]
        else:
            group = check_int(gv, o.at("group"), 0)
            if groups and group >= len(groups):
                raise DescriptionError(o.at("group"), f"audio group {group} is out of range")
        data, ext = None, ".wav"
        if o.has("wav"):
            path = resolve_path(b.base_dir, o.raw("wav"), o.at("wav"))
            with open(path, "rb") as f:
                try:
                    data = wav.canonical(f.read(), o.raw("wav"))
                except GameDataError as e:
                    raise DescriptionError(o.at("wav"), str(e)) from None
        elif o.has("pcm"):
            po = o.obj("pcm")
            samples = [check_int(s, f"{po.at('samples')}[{k}]") for k, s in enumerate(po.list("samples"))]
            try:
                data = wav.from_samples(samples, po.int("rate", 22050, 1), po.int("channels", 1),
                                        po.int("bits", 16))
            except GameDataError as e:
                raise DescriptionError(po.where, str(e)) from None
            po.done()
        elif o.has("ogg"):
            path = resolve_path(b.base_dir, o.raw("ogg"), o.at("ogg"))
            with open(path, "rb") as f:
                data = f.read()
            if data[:4] != b"OggS":
                raise DescriptionError(o.at("ogg"), "not an Ogg file")
            ext = ".ogg"
        kind = o.int("kind", 103 if ext == ".ogg" else 0)
        if data is not None and 1 <= kind <= 100:
            raise DescriptionError(o.at("kind"), f"kind {kind} streams from a file; "
                                   "in-file data needs kind 0 or 101-103")
        stype = o.str("type", ext)
        index = -1
        if data is not None:
            audo.setdefault(group, []).append(data)
            index = len(audo[group]) - 1
        sond.string(name)
        sond.i32(kind)
        sond.string(stype)
        sond.string(o.str("file_name", name + stype))
        sond.u32(o.int("effects", 0, 0, 0xFFFFFFFF))
        sond.f32(o.float("volume", 1.0))
        sond.f32(o.float("pan", 0.0))
        sond.i32(group)
        sond.i32(o.int("audio_index", index))
        o.done()

    sond.table(b.root.list("sounds"), rec, ("SOND", "rec"))
    agrp = ChunkWriter("AGRP")
    agrp.table(groups, lambda i, g: agrp.string(g), ("AGRP", "rec"))

    def audo_chunk(blobs, ns):
        w = ChunkWriter("AUDO")

        def entry(i, data):
            w.u32(len(data))
            w.raw(data)

        w.table(blobs, entry, (ns, "AUDO"))
        return w

    b.group_files = {}
    for g in sorted(audo):
        if g > 0:
            b.group_files[f"audiogroup{g}.dat"] = audo_chunk(audo[g], ("group", g))
    return sond, agrp, audo_chunk(audo.get(0, []), "main")


# ---- shaders and paths ---------------------------------------------------

def write_shdr(b):
    w = ChunkWriter("SHDR")

    def text(o, key):
        if o.has(key + "_file"):
            p = resolve_path(b.base_dir, o.raw(key + "_file"), o.at(key + "_file"))
            with open(p, encoding="utf-8") as f:
                return f.read()
        return o.str(key, None)

    def pair(o, key):
        v = o.raw(key, None)
        if v is None:
            return None, None
        if not isinstance(v, list) or len(v) != 2 or not all(x is None or isinstance(x, str) for x in v):
            raise DescriptionError(o.at(key), "expected [vertex text, fragment text]")
        return v

    def rec(i, raw):
        o = Obj(raw, f"shaders[{i}]")
        extended = o.bool("extended", False)
        w.string(o.str("name"))
        w.u32((o.int("type", 1, 0, 0x7FFFFFFF)) | (0x80000000 if extended else 0))
        vert, frag = text(o, "vertex"), text(o, "fragment")
        if vert is None or frag is None:
            raise DescriptionError(o.where, "a shader needs 'vertex' and 'fragment' GLSL (or *_file)")
        pairs = [pair(o, "pair1"), (vert, frag), pair(o, "pair3"), pair(o, "pair4")]
        for v, f in pairs:
            w.string(v)
            w.string(f)
        attrs = o.list("attributes", ["in_Position", "in_Colour", "in_TextureCoord"])
        w.u32(len(attrs))
        for k, a in enumerate(attrs):
            if not isinstance(a, str):
                raise DescriptionError(f"{o.at('attributes')}[{k}]", "expected an attribute name")
            w.string(a)
        if extended:
            w.u32(0)         # no blocks for other targets
        o.done()

    items = b.root.list("shaders")
    if any(x is None for x in items):
        raise DescriptionError("shaders", "shader slots cannot be empty: the runner compacts them, "
                               "which would renumber the shaders after the gap")
    w.table(items, rec, ("SHDR", "rec"))
    return w


def write_path(b):
    w = ChunkWriter("PATH")

    def rec(i, raw):
        o = Obj(raw, f"paths[{i}]")
        w.string(o.str("name"))
        w.i32(_choice(o, "kind", PATH_KINDS, "straight"))
        w.i32(o.bool("closed", False))
        w.i32(o.int("precision", 4))
        pts = o.list("points")
        w.u32(len(pts))
        for k, p in enumerate(pts):
            where = f"{o.at('points')}[{k}]"
            if not isinstance(p, list) or len(p) not in (2, 3):
                raise DescriptionError(where, "expected [x, y] or [x, y, speed]")
            w.f32(check_float(p[0], where))
            w.f32(check_float(p[1], where))
            w.f32(check_float(p[2], where) if len(p) == 3 else 100.0)
        o.done()

    w.table(b.root.list("paths"), rec, ("PATH", "rec"))
    return w
