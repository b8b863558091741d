"""Per-chunk parsers: chunk bytes to records, mirroring the runner's layouts.

Each parser takes (reader, data offset, length) and returns a dict or a list of
records (None for an empty slot). They are shared by the dumper and the tests.
"""

from . import wav
from .errors import DataError
from .build_assets import scramble


class Hex(int):
    """A number shown in hex by the dumper (flags, colours, masks)."""


def hex(v):  # noqa: A001 - the parsers' hex() keeps the value a number
    return Hex(v)


def _table(r, off, clen, rec):
    out = []
    for k, p in enumerate(r.offsets(off, off + clen)):
        if p == 0:
            out.append(None)
            continue
        d = {"@": p}
        d.update(rec(p))
        out.append(d)
    return out


def gen8(r, off, clen):
    V = r.u8(off + 1)
    h = {"debugger_off": r.u8(off), "bytecode_version": V, "file_name": r.string(off + 4),
         "config": r.string(off + 8), "last_instance_id": r.u32(off + 12), "last_tile_id": r.u32(off + 16),
         "game_id": r.u32(off + 20), "game_words": [r.u32(off + 24 + 4 * k) for k in range(4)],
         "game_name": r.string(off + 40), "major": r.u32(off + 44), "minor": r.u32(off + 48),
         "release": r.u32(off + 52), "build": r.u32(off + 56)}
    if V >= 8:
        h.update(window=[r.u32(off + 60), r.u32(off + 64)], info_flags=hex(r.u32(off + 68)))
    if V >= 10:
        h["display_name"] = r.string(off + 100)
    if V >= 11:
        h["word104"] = r.u64(off + 104)
    if V >= 12:
        h["function_mask"] = hex(r.u64(off + 112))
    if V >= 13:
        h["steam_app_id"] = r.i32(off + 120)
    if V >= 14:
        h["debugger_port"] = r.u32(off + 124)
    R = 44 if V <= 7 else 100 if V <= 9 else {10: 104, 11: 112, 12: 120, 13: 124}.get(V, 128)
    h["room_order"] = r.offsets(off + R, off + clen)
    return h


def optn(r, off, clen):
    first = r.i32(off)
    if first >= 0:
        return {"layout": "words", "first_words": [r.i32(off + 4 * k) for k in range(min(clen // 4, 36))]}
    flags = r.u64(off + 8)
    o = {"layout": "flags", "version": r.i32(off + 4), "flags": hex(flags),
         "flag_bits": [b for b in range(64) if flags >> b & 1], "scale": r.i32(off + 16),
         "window_colour": hex(r.u32(off + 20)), "stored": [r.i32(off + 24 + 4 * k) for k in range(5)],
         "text": r.string(off + 52), "word56": r.i32(off + 56)}
    n = r.u32(off + 60)
    if off + 64 + 8 * n > off + clen:
        raise DataError(f"OPTN claims {n} constants, more than the chunk holds")
    o["constants"] = {r.string(off + 64 + 8 * k): r.string(off + 68 + 8 * k) for k in range(n)}
    return o


def lang(r, off, clen):
    L, E = r.u32(off + 4), r.u32(off + 8)
    if off + 12 + 4 * E + L * (8 + 4 * E) > off + clen:
        raise DataError("LANG counts run past the chunk")
    entries = [r.string(off + 12 + 4 * k) for k in range(E)]
    langs = []
    p = off + 12 + 4 * E
    for _ in range(L):
        langs.append({"name": r.string(p), "region": r.string(p + 4),
                      "texts": [r.string(p + 8 + 4 * k) for k in range(E)]})
        p += 8 + 4 * E
    return {"entries": entries, "languages": langs}


def extn(r, off, clen):
    def listed(at, item):
        """A counted list of records; a negative count is shown as it is stored."""
        n = r.i32(at)
        return n if n < 0 else [None if o == 0 else item(o) for o in r.offsets(at, off + clen)]

    def function(fn):
        args = r.i32(fn + 20)
        return {"name": r.string(fn), "id": r.i32(fn + 4), "kind": r.i32(fn + 8), "return": r.i32(fn + 12),
                "symbol": r.string(fn + 16),
                "args": args if args < 0 else [r.i32(fn + 24 + 4 * a) for a in range(min(args, 64))]}

    def file(f):
        return {"name": r.string(f), "final": r.string(f + 4), "init": r.string(f + 8), "kind": r.i32(f + 12),
                "functions": listed(f + 16, function)}

    def package(p):
        return {"name": r.string(p), "text2": r.string(p + 4), "text3": r.string(p + 8), "files": listed(p + 12, file)}
    return _table(r, off, clen, package)


def sond(r, off, clen):
    return _table(r, off, clen, lambda p: {
        "name": r.string(p), "kind": r.i32(p + 4), "type": r.string(p + 8), "file_name": r.string(p + 12),
        "effects": r.u32(p + 16), "volume": r.f32(p + 20), "pan": r.f32(p + 24), "group": r.i32(p + 28),
        "audio_index": r.i32(p + 32)})


def agrp(r, off, clen):
    return _table(r, off, clen, lambda p: {"name": r.string(p)})


def audo(r, off, clen):
    def entry(p):
        n = r.u32(p)
        data = r.bytes(p + 4, n)
        return {"length": n, "format": wav.describe(data)}
    return _table(r, off, clen, entry)


def _frames_and_masks(r, p, count, w, h):
    if count > 100000:
        raise DataError(f"sprite at {p:#x} claims {count} frames")
    frames = [r.u32(p + 4 * k) for k in range(count)]
    p += 4 * count
    masks = r.i32(p)
    size = max(masks, 0) * ((w + 7) // 8) * h
    r.bytes(p + 4, size)
    return frames, masks


def _skeleton(r, q):
    """A skeleton record: its version, texts (unscrambled) and textures (width, height, byte length)."""
    version = r.u32(q)
    if version <= 1:
        jl, al, tl, tw, th = [r.u32(q + 4 + 4 * k) for k in range(5)]
        at = q + 24
        textures = [[tw, th, tl]]
        r.bytes(at + jl + al, tl)
    elif version == 2:
        jl, al, n = [r.u32(q + 4 + 4 * k) for k in range(3)]
        at = q + 16
        textures = []
        e = at + jl + al
        for _ in range(min(n, 1000)):
            tw, th, tl = r.i32(e), r.i32(e + 4), r.u32(e + 8)
            r.bytes(e + 12, tl)
            textures.append([tw, th, tl])
            e += 12 + tl
    else:
        return {"version": version}
    return {"version": version, "json": scramble(r.bytes(at, jl)).decode("utf-8", "replace"),
            "atlas": scramble(r.bytes(at + jl, al)).decode("utf-8", "replace"), "textures": textures}


def sprt(r, off, clen):
    v2 = r.major > 1

    def rec(p):
        w, h = r.i32(p + 4), r.i32(p + 8)
        s = {"name": r.string(p), "size": [w, h],
             "bbox": {"left": r.i32(p + 12), "right": r.i32(p + 16), "bottom": r.i32(p + 20), "top": r.i32(p + 24)},
             "transparent": r.i32(p + 28), "smooth": r.i32(p + 32), "preload": r.i32(p + 36),
             "bbox_mode": r.i32(p + 40), "collision": r.i32(p + 44), "origin": [r.i32(p + 48), r.i32(p + 52)]}
        n = r.i32(p + 56)
        if n != -1:
            s["layout"] = "plain"
            q = p + 60
            if n == 0 and v2:
                n = r.i32(q)
                q += 4
            s["frames"], s["masks"] = _frames_and_masks(r, q, n, w, h)
            return s
        s["layout"] = "extended"
        s["layout_version"] = r.u32(p + 60)
        s["type"] = r.u32(p + 64)
        q = p + 68
        if v2:
            s["speed"], s["speed_type"] = r.f32(p + 68), r.i32(p + 72)
            q = p + 76
        if s["type"] == 0:
            if v2:
                s["frames"], s["masks"] = _frames_and_masks(r, q + 4, r.u32(q), w, h)
            else:
                s["frames"], s["masks"] = [], 0
        elif s["type"] == 2:
            s["skeleton"] = _skeleton(r, q)
        return s
    return _table(r, off, clen, rec)


def bgnd(r, off, clen):
    def rec(p):
        b = {"name": r.string(p), "transparent": r.i32(p + 4), "smooth": r.i32(p + 8), "preload": r.i32(p + 12),
             "tpag": r.u32(p + 16)}
        if r.major > 1:
            b["tileset_version"] = r.u32(p + 20)
            if b["tileset_version"] >= 2:
                b.update(tile_size=[r.i32(p + 24), r.i32(p + 28)], border=[r.i32(p + 32), r.i32(p + 36)],
                         columns=r.i32(p + 40), frames_per_tile=r.i32(p + 44), tile_count=r.i32(p + 48),
                         frame_time=r.i64(p + 56))
                n = max(b["tile_count"], 0) * max(b["frames_per_tile"], 0)
                if n > 1000000:
                    raise DataError(f"tile set at {p:#x} claims {n} tile ids")
                b["tiles"] = [r.u32(p + 64 + 4 * k) for k in range(n)]
        return b
    return _table(r, off, clen, rec)


def path(r, off, clen):
    def rec(p):
        n = r.u32(p + 16)
        if p + 20 + 12 * n > off + clen:
            raise DataError(f"path at {p:#x} claims {n} points, more than its chunk holds")
        return {"name": r.string(p), "kind": r.i32(p + 4), "closed": r.i32(p + 8), "precision": r.i32(p + 12),
                "points": [[r.f32(p + 20 + 12 * k), r.f32(p + 24 + 12 * k), r.f32(p + 28 + 12 * k)] for k in range(n)]}
    return _table(r, off, clen, rec)


def scpt(r, off, clen):
    return _table(r, off, clen, lambda p: {"name": r.string(p), "code": r.u32(p + 4)})


def code_list(r, off, clen):
    return {"codes": r.offsets(off, off + clen)}


def shdr(r, off, clen):
    def rec(p):
        t = r.u32(p + 4)
        n = r.u32(p + 40)
        if n > 64:
            raise DataError(f"shader at {p:#x} claims {n} attributes")
        s = {"name": r.string(p), "type": t & 0x7FFFFFFF, "extended": t >> 31,
             "pair1": [r.string(p + 8), r.string(p + 12)], "vertex": r.string(p + 16),
             "fragment": r.string(p + 20), "pair3": [r.string(p + 24), r.string(p + 28)],
             "pair4": [r.string(p + 32), r.string(p + 36)],
             "attributes": [r.string(p + 44 + 4 * k) for k in range(n)]}
        if t >> 31:
            s["blocks"] = r.u32(p + 44 + 4 * n)
        return s
    return _table(r, off, clen, rec)


def font(r, off, clen):
    V = r.version

    def rec(p):
        size = r.u32(p + 8)
        rng = r.u32(p + 20)
        f = {"name": r.string(p), "face": r.string(p + 4),
             "size": (-r._un("f", p + 8) if size >> 31 and V >= 17 else size),
             "bold": r.i32(p + 12), "italic": r.i32(p + 16), "first": rng & 0xFFFF, "charset": (rng >> 16) & 0xFF,
             "antialias": max((rng >> 24) - 1, 0), "last": r.u32(p + 24), "tpag": r.u32(p + 28),
             "scale": [r.f32(p + 32), r.f32(p + 36)]}
        q = p + 40
        if V > 16:
            f["ascender_offset"] = r.i32(q)
            q += 4
        glyphs = []
        for g in r.offsets(q, off + clen):
            kern = r.u16(g + 14)
            glyphs.append({"char": r.u16(g), "rect": [r.i16(g + 2 + 2 * k) for k in range(4)],
                           "shift": r.i16(g + 10), "offset": r.i16(g + 12),
                           "kerning": [[r.u16(g + 16 + 4 * k), r.i16(g + 18 + 4 * k)] for k in range(kern)]})
        f["glyphs"] = glyphs
        return f
    return _table(r, off, clen, rec)


def _action_code(r, lst, limit):
    acts = r.offsets(lst, limit)
    if not acts:
        return None
    return r.i32(acts[0] + 32)


def tmln(r, off, clen):
    def rec(p):
        n = r.u32(p + 4)
        if p + 8 + 8 * n > off + clen:
            raise DataError(f"timeline at {p:#x} claims {n} moments")
        return {"name": r.string(p), "moments": [
            {"time": r.u32(p + 8 + 8 * k), "code": _action_code(r, r.u32(p + 12 + 8 * k), off + clen)}
            for k in range(n)]}
    return _table(r, off, clen, rec)


def objt(r, off, clen):
    V = r.version

    def rec(p):
        o = {"name": r.string(p), "sprite": r.i32(p + 4), "visible": r.i32(p + 8), "solid": r.i32(p + 12),
             "depth": r.i32(p + 16), "persistent": r.i32(p + 20), "parent": r.i32(p + 24), "mask": r.i32(p + 28)}
        q = p + 32
        if V >= 6:
            npts = r.u32(p + 64)
            if npts > 10000:
                raise DataError(f"object at {p:#x} claims {npts} shape points")
            o["physics"] = {"enabled": r.i32(p + 32), "sensor": r.i32(p + 36), "shape": r.i32(p + 40),
                            "density": r.f32(p + 44), "restitution": r.f32(p + 48), "group": r.i32(p + 52),
                            "linear_damping": r.f32(p + 56), "angular_damping": r.f32(p + 60)}
            q = p + 68
            if V >= 9:
                o["physics"].update(friction=r.f32(p + 68), awake=r.i32(p + 72), kinematic=r.i32(p + 76))
                q = p + 80
            o["physics"]["points"] = [[r.f32(q + 8 * k), r.f32(q + 4 + 8 * k)] for k in range(npts)]
            q += 8 * npts
        events = []
        for t, lst in enumerate(r.offsets(q, off + clen)):
            for e in r.offsets(lst, off + clen):
                acts = r.u32(e + 4)
                code = r.i32(r.u32(e + 8) + 32) if acts else None
                events.append({"type": t, "subtype": r.i32(e), "code": code})
        o["event_types"] = r.u32(q)
        o["events"] = events
        return o
    return _table(r, off, clen, rec)


def room(r, off, clen):
    V = r.version
    end = off + clen

    def lst(p, size, fields):
        out = []
        for e in r.offsets(p, end):
            out.append(dict(zip(fields, (r.i32(e + 4 * k) for k in range(size)))))
        return out

    def tiles(p):
        out = []
        for e in r.offsets(p, end):
            out.append({"x": r.i32(e), "y": r.i32(e + 4), "resource": r.i32(e + 8),
                        "source": [r.i32(e + 12 + 4 * k) for k in range(4)], "depth": r.i32(e + 28),
                        "id": r.i32(e + 32), "scale": [r.f32(e + 36), r.f32(e + 40)], "colour": hex(r.u32(e + 44))})
        return out

    def rec(p):
        flags = r.u32(p + 36)
        m = {"name": r.string(p), "caption": r.string(p + 4), "size": [r.i32(p + 8), r.i32(p + 12)],
             "speed": r.i32(p + 16), "persistent": r.i32(p + 20), "colour": hex(r.u32(p + 24)),
             "show_colour": r.i32(p + 28), "creation_code": r.i32(p + 32), "flags": hex(flags),
             "layer_format": flags >> 16}
        m["backgrounds"] = lst(r.u32(p + 40), 10, ["visible", "foreground", "background", "x", "y", "tiled_h",
                                                   "tiled_v", "speed_h", "speed_v", "stretch"])
        m["views"] = lst(r.u32(p + 44), 14, ["visible", "x", "y", "w", "h", "port_x", "port_y", "port_w",
                                             "port_h", "border_h", "border_v", "speed_h", "speed_v", "follow"])
        insts = []
        for e in r.offsets(r.u32(p + 48), end):
            insts.append({"x": r.i32(e), "y": r.i32(e + 4), "object": r.i32(e + 8), "id": r.i32(e + 12),
                          "creation_code": r.i32(e + 16), "scale": [r.f32(e + 20), r.f32(e + 24)],
                          "image_speed": r.f32(e + 28), "image_index": r.i32(e + 32), "colour": hex(r.u32(e + 36)),
                          "rotation": r.f32(e + 40), "pre_create_code": r.i32(e + 44)})
        m["instances"] = insts
        m["tiles"] = tiles(r.u32(p + 52))
        if V > 5:
            m["physics"] = {"world": r.i32(p + 56), "gravity": [r.f32(p + 76), r.f32(p + 80)],
                            "pixels_to_metres": r.f32(p + 84)}
            if m["layer_format"] > 1:
                m["layers"] = [layer(q) for q in r.offsets(r.u32(p + 88), end)]
        return m

    def layer(q):
        t = r.i32(q + 8)
        L = {"@": q, "name": r.string(q), "id": r.i32(q + 4), "type": t, "depth": r.i32(q + 12),
             "offset": [r.f32(q + 16), r.f32(q + 20)], "speed": [r.f32(q + 24), r.f32(q + 28)],
             "visible": r.i32(q + 32)}
        if t == 1:
            L["background"] = {"visible": r.i32(q + 36), "foreground": r.i32(q + 40), "sprite": r.i32(q + 44),
                               "tiled": [r.i32(q + 48), r.i32(q + 52)], "stretch": r.i32(q + 56),
                               "colour": hex(r.u32(q + 60)), "image_index": r.f32(q + 64), "speed": r.f32(q + 68),
                               "speed_type": r.i32(q + 72)}
        elif t == 2:
            n = r.u32(q + 36)
            if q + 40 + 4 * n > end:
                raise DataError(f"layer at {q:#x} claims {n} instances")
            L["instances"] = [r.i32(q + 40 + 4 * k) for k in range(n)]
        elif t == 3:
            L["tiles"] = tiles(r.u32(q + 36))
            L["sprites"] = [{"name": r.string(s), "sprite": r.i32(s + 4), "x": r.i32(s + 8), "y": r.i32(s + 12),
                             "scale": [r.f32(s + 16), r.f32(s + 20)], "colour": hex(r.u32(s + 24)),
                             "speed": r.f32(s + 28), "speed_type": r.i32(s + 32), "image_index": r.f32(s + 36),
                             "rotation": r.f32(s + 40)} for s in r.offsets(r.u32(q + 40), end)]
        elif t == 4:
            w, h = r.i32(q + 40), r.i32(q + 44)
            if w < 0 or h < 0 or q + 48 + 4 * w * h > end:
                raise DataError(f"tile layer at {q:#x} claims {w}x{h} cells")
            L.update(tileset=r.i32(q + 36), size=[w, h],
                     cells=[[r.u32(q + 48 + 4 * (y * w + x)) for x in range(w)] for y in range(h)])
        return L
    return _table(r, off, clen, rec)


def tpag(r, off, clen):
    return _table(r, off, clen, r.tpag_entry)


def txtr(r, off, clen):
    v2 = r.major > 1

    def rec(p):
        d = {"flags": r.u32(p)}
        if v2:
            d["extra"] = r.u32(p + 4)
        data = r.u32(p + (8 if v2 else 4))
        d["data"] = data
        if data:
            head = r.bytes(data, 4)
            if head == b"RAW ":
                d["format"] = f"RAW {r.u32(data + 4)}x{r.u32(data + 8)} pixel format {r.u32(data + 12)}"
            elif head == b"\x89PNG":
                d["format"] = "PNG %dx%d" % (int.from_bytes(r.bytes(data + 16, 4), "big"),
                                             int.from_bytes(r.bytes(data + 20, 4), "big"))
            else:
                d["format"] = f"unknown ({head.hex()})"
        return d
    return _table(r, off, clen, rec)


def code(r, off, clen):
    newer = r.version > 14

    def rec(p):
        c = {"name": r.string(p), "length": r.u32(p + 4)}
        if newer:
            word = r.u32(p + 8)
            c.update(locals=word & 0xFFFF, args=(word >> 16) & 0x1FFF, flags=word >> 29,
                     bytecode_at=p + 12 + r.i32(p + 12), shared_start=r.u32(p + 16))
        else:
            c["bytecode_at"] = p + 8
        r.bytes(c["bytecode_at"], c["length"])
        return c
    return _table(r, off, clen, rec)


def _chain(r, first, count, variable, newer):
    out = []
    p = first
    for _ in range(min(count, 100000)):
        out.append(p)
        word = r.u32(p + 4)
        if not variable:
            dist = word - (1 << 32) if word >> 31 else word
        elif newer:
            dist = word & 0x0FFFFFFF
            dist = dist - (1 << 28) if dist >> 27 else dist
        else:
            dist = word & 0x1FFFFFFF
            dist = dist - (1 << 29) if dist >> 28 else dist
        p += dist
    return out


def vari(r, off, clen):
    newer = r.version > 14
    out = {}
    entries = []
    if newer:
        out.update(globals=r.u32(off), instances=r.u32(off + 4), locals=r.u32(off + 8))
        p = off + 12
        while p + 20 <= off + clen and r.u32(p) != 0:
            n, first = r.u32(p + 12), r.u32(p + 16)
            entries.append({"name": r.string(p), "kind": r.i32(p + 4), "id": r.i32(p + 8), "occurrences": n,
                            "chain": _chain(r, first, n, True, True) if n else []})
            p += 20
    else:
        p = off
        while p + 12 <= off + clen and r.u32(p) != 0:
            n, first = r.u32(p + 4), r.u32(p + 8)
            entries.append({"name": r.string(p), "occurrences": n,
                            "chain": _chain(r, first, n, True, False) if n else []})
            p += 12
    out["entries"] = entries
    return out


def func(r, off, clen):
    newer = r.version > 14
    funcs = []
    end = off + clen
    if newer:
        n = r.u32(off)
        if off + 4 + 12 * n > end:
            raise DataError(f"FUNC claims {n} functions, more than the chunk holds")
        p = off + 4
    else:
        n = clen // 12
        p = off
    for _ in range(n):
        c, first = r.u32(p + 4), r.u32(p + 8)
        funcs.append({"name": r.string(p), "occurrences": c, "chain": _chain(r, first, c, False, newer) if c else []})
        p += 12
    out = {"functions": funcs}
    if newer:
        locs = []
        if p + 4 <= end:
            for _ in range(r.u32(p)):
                m = r.u32(p + 4)
                if p + 12 + 8 * m > end:
                    raise DataError(f"FUNC code-locals record at {p + 4:#x} runs past the chunk")
                locs.append({"code": r.string(p + 8), "locals": [r.string(p + 16 + 8 * k) for k in range(m)]})
                p += 8 + 8 * m
        out["code_locals"] = locs
    return out


def strg(r, off, clen):
    out = []
    for p in r.offsets(off, off + clen):
        n = r.u32(p)
        out.append(r.bytes(p + 4, n).decode("utf-8", "replace"))
    return out


def embi(r, off, clen):
    ver, n = r.u32(off), r.u32(off + 4)
    if off + 8 + 8 * n > off + clen:
        raise DataError(f"EMBI claims {n} images, more than the chunk holds")
    return {"version": ver, "images": [{"name": r.string(off + 8 + 8 * k), "tpag": r.u32(off + 12 + 8 * k)}
                                       for k in range(n)]}


def tgin(r, off, clen):
    ver = r.u32(off)

    def rec(p):
        g = {"name": r.string(p)}
        for k, key in enumerate(["textures", "sprites", "skeleton_sprites", "fonts", "tilesets"]):
            g[key] = r.offsets(r.u32(p + 4 + 4 * k), off + clen)
        return g
    return {"version": ver, "groups": _table(r, off + 4, clen - 4, rec)}


PARSERS = {"GEN8": gen8, "GEN7": gen8, "GENL": gen8, "OPTN": optn, "LANG": lang, "EXTN": extn, "SOND": sond,
           "AGRP": agrp, "AUDO": audo, "SPRT": sprt, "BGND": bgnd, "PATH": path, "SCPT": scpt, "GLOB": code_list,
           "TSEN": code_list, "SHDR": shdr, "FONT": font, "TMLN": tmln, "OBJT": objt, "ROOM": room, "TPAG": tpag,
           "TXTR": txtr, "CODE": code, "VARI": vari, "FUNC": func, "STRG": strg, "EMBI": embi, "TGIN": tgin}


def parse_all(r):
    """{tag: records} for every chunk; a chunk that fails to parse gives {"error": text}."""
    out = {}
    for tag, off, clen in r.chunks:
        fn = PARSERS.get(tag)
        if fn is None or clen == 0:
            continue
        try:
            out[tag] = fn(r, off, clen)
        except DataError as e:
            out[tag] = {"error": str(e)}
    return out
