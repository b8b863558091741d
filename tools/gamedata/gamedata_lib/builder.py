"""Turns a description into "game.unx": header, options and the build sequence.

Chunks are built in dependency order (code before its users, every image user
before the texture packer, rooms before the header that counts their ids) and
then laid out in CHUNK_ORDER, the order the runner's loaders need: GEN8 first
(it registers the built-ins the VARI pass resolves against), OPTN before the
sound chunks (it selects their handler), SOND and AGRP before AUDO, BGND before
ROOM, TPAG and TGIN before TXTR (which renumbers both). Every known chunk is
always written, empty where the description has nothing for it, so a file's
shape does not depend on its content. Output depends only on the description.
"""

import difflib
import os

from . import build_assets, build_code, build_world
from .binary import ChunkWriter, assemble
from .description import INPUTS, Names, Obj, check_int, load_json, parse_colour
from .errors import DescriptionError
from .images import ImageLoader

CHUNK_ORDER = ["GEN8", "OPTN", "LANG", "EXTN", "SOND", "AGRP", "SPRT", "BGND", "PATH", "SCPT", "GLOB", "TSEN",
               "SHDR", "FONT", "TMLN", "OBJT", "ROOM", "DAFL", "TPAG", "CODE", "VARI", "FUNC", "STRG", "TGIN",
               "TXTR", "AUDO", "EMBI"]

INFO_FLAGS = {"fullscreen": 0x1, "vsync": 0x2, "keep_aspect": 0x10, "resizable": 0x40, "f11_fullscreen": 0x80,
              "header_mode_bit9": 0x200, "header_mode_bit10": 0x400, "header_mode_bit11": 0x800,
              "restricted": 0x1000, "script_objects": 0x8000}
OPTION_FLAGS = {"fullscreen": 0, "new_audio": 2, "show_cursor": 4, "display_mode": 7, "error_abort": 21,
                "fast_collision": 26, "fractional_bounds": 27, "sandbox_off": 28}

# Every top-level section a description may have.
SECTIONS = ("header", "options", "textures", "sprites", "backgrounds", "fonts", "audio_groups", "sounds", "paths",
            "scripts", "global_init", "game_end", "shaders", "timelines", "objects", "rooms", "code", "variables",
            "functions", "strings", "languages", "extensions", "embedded_images", "texture_groups")

RESOURCE_KINDS = [("sprite", "sprites"), ("background", "backgrounds"), ("object", "objects"), ("room", "rooms"),
                  ("code", "code"), ("sound", "sounds"), ("font", "fonts"), ("path", "paths"),
                  ("script", "scripts"), ("shader", "shaders"), ("timeline", "timelines")]


def _flags(o, key, table, default, bits):
    v = o.raw(key, default)
    if isinstance(v, list):
        out = 0
        for k, f in enumerate(v):
            where = f"{o.at(key)}[{k}]"
            if isinstance(f, str):
                if f not in table:
                    raise DescriptionError(where, f"unknown flag '{f}'; known: {', '.join(table)}")
                out |= (1 << table[f]) if bits else table[f]
            else:
                out |= 1 << check_int(f, where, 0, 63) if bits else check_int(f, where, 0, 0xFFFFFFFF)
        return out
    return check_int(v, o.at(key), 0, 0xFFFFFFFFFFFFFFFF if bits else 0xFFFFFFFF)


class Builder:
    def __init__(self, description, base_dir):
        if not isinstance(description, dict):
            raise DescriptionError("", "the description must be a JSON object with a 'header'")
        self.root = Obj(description, "")
        self.base_dir = base_dir
        self.loader = ImageLoader(base_dir)
        self.images = []
        self.image_index = {}
        self.image_places = []   # where each image was first named, for messages
        self.resource_images = {}
        self.group_files = {}

    def build(self):
        """Returns (main file bytes, {side file name: bytes})."""
        self.check_sections()
        hdr = self.root.obj("header")
        self.version = hdr.int("bytecode_version", 17, 8, 255)
        self.major = hdr.int("major", 2, 0)
        self.v2 = self.major > 1
        self.newer_code = self.version > 14
        self.names = {kind: Names(kind, self.root.list(key), key) for kind, key in RESOURCE_KINDS}

        c = {}
        build_code.parse(self)
        c["SOND"], c["AGRP"], c["AUDO"] = build_assets.write_sounds(self)
        c["SPRT"] = build_assets.write_sprt(self)
        c["BGND"] = build_assets.write_bgnd(self)
        c["FONT"] = build_assets.write_font(self)
        c["EMBI"] = build_assets.write_embi(self)
        c["PATH"] = build_assets.write_path(self)
        c["SHDR"] = build_assets.write_shdr(self)
        c["SCPT"] = build_code.write_scpt(self)
        c["GLOB"] = build_code.write_code_list(self, "GLOB", "global_init")
        c["TSEN"] = build_code.write_code_list(self, "TSEN", "game_end")
        c["TMLN"] = build_world.write_tmln(self)
        c["OBJT"] = build_world.write_objt(self)
        c["ROOM"] = build_world.write_room(self)
        c["CODE"] = build_code.write_code(self)
        c["VARI"] = build_code.write_vari(self)
        c["FUNC"] = build_code.write_func(self)
        c["LANG"] = self.write_lang()
        c["EXTN"] = self.write_extn()
        c["OPTN"] = self.write_optn()
        c["DAFL"] = ChunkWriter("DAFL")
        build_assets.pack_textures(self)
        c["TPAG"] = build_assets.write_tpag(self)
        c["TGIN"] = build_assets.write_tgin(self)
        c["TXTR"] = build_assets.write_txtr(self)
        c["GEN8"] = self.write_gen8(hdr)
        c["STRG"] = self.write_strg([c[t] for t in CHUNK_ORDER if t in c] + list(self.group_files.values()))
        self.root.done()
        data, _ = assemble([c[t] for t in CHUNK_ORDER])
        extra = {name: assemble([w])[0] for name, w in sorted(self.group_files.items())}
        return data, extra

    def check_sections(self):
        """A misspelt section is named before anything it holds goes missing elsewhere."""
        for key in self.root.d:
            if key in SECTIONS or key.startswith("_"):
                continue
            close = difflib.get_close_matches(key, SECTIONS, n=1)
            hint = f" (did you mean '{close[0]}'?)" if close else ""
            raise DescriptionError("description", f"unknown section '{key}'{hint}; the sections are "
                                   + ", ".join(SECTIONS))

    # ---- GEN8 --------------------------------------------------------------

    def write_gen8(self, o):
        w = ChunkWriter("GEN8")
        V = self.version
        ctx = self.room_ctx
        name = o.str("game_name")
        if not name:
            raise DescriptionError(o.at("game_name"), "the game name must not be empty (it names the save folder)")
        max_inst = max(ctx.instance_ids, default=100000)
        last_inst = o.int("last_instance_id", max_inst, 0)
        if last_inst < max_inst:
            raise DescriptionError(o.at("last_instance_id"), f"{last_inst} is below the largest instance id {max_inst}")
        max_tile = max(ctx.tile_ids, default=10000000)
        last_tile = o.int("last_tile_id", max_tile, 0)
        if last_tile < max_tile:
            raise DescriptionError(o.at("last_tile_id"), f"{last_tile} is below the largest tile id {max_tile}")
        w.u8(o.bool("debugger_off", True))
        w.u8(V)
        w.u16(0)
        w.string(o.str("file_name", name))
        w.string(o.str("config", "Default"))
        w.u32(last_inst)
        w.u32(last_tile)
        w.u32(o.int("game_id", 0, 0, 0xFFFFFFFF))
        words = o.list("game_words", [0, 0, 0, 0])
        if len(words) != 4:
            raise DescriptionError(o.at("game_words"), "expected four numbers")
        for k, v in enumerate(words):
            w.u32(check_int(v, f"{o.at('game_words')}[{k}]", 0, 0xFFFFFFFF))
        w.string(name)
        w.u32(self.major)
        for key in ("minor", "release", "build"):
            w.u32(o.int(key, 0, 0, 0xFFFFFFFF))
        win = o.raw("window", [1024, 768])
        if not isinstance(win, list) or len(win) != 2:
            raise DescriptionError(o.at("window"), "expected [width, height]")
        w.u32(check_int(win[0], o.at("window"), 1, 16384))
        w.u32(check_int(win[1], o.at("window"), 1, 16384))
        w.u32(_flags(o, "info_flags", INFO_FLAGS, ["keep_aspect"], False))
        w.raw(bytes(28))
        assert w.here() == 100
        display = o.str("display_name", name)
        word104 = o.int("word104", 0, 0, 0xFFFFFFFFFFFFFFFF)
        mask = o.int("function_mask", 0, 0, 0xFFFFFFFFFFFFFFFF)
        steam = o.int("steam_app_id", 0, -0x7FFFFFFF, 0x7FFFFFFF)
        port = o.int("debugger_port", 6502, 0, 65535)
        for key, v in (("word104", word104), ("function_mask", mask)):
            if v & 0x80000000 and (v >> 32) != 0xFFFFFFFF:
                raise DescriptionError(o.at(key), "bit 31 set: the runner sign-extends the low word, which "
                                       "would set every high bit; set bits 32-63 too or clear bit 31")
        if V >= 10:
            w.string(display)
        if V >= 11:
            w.u64(word104)
        if V >= 12:
            w.u64(mask)
        if V >= 13:
            w.i32(steam)
        if V >= 14:
            w.u32(port)
        rooms = self.root.d.get("rooms", [])
        order_default = [i for i, r in enumerate(rooms) if r is not None]
        order = o.list("room_order", order_default)
        w.u32(len(order))
        for k, r in enumerate(order):
            idx = self.names["room"].resolve(r, f"{o.at('room_order')}[{k}]", none_ok=False)
            if rooms[idx] is None:
                raise DescriptionError(f"{o.at('room_order')}[{k}]", f"room slot {idx} is empty")
            w.u32(idx)
        if rooms and not order:
            raise DescriptionError(o.at("room_order"), "the room order is empty; the game would have no first room")
        o.done()
        return w

    # ---- OPTN --------------------------------------------------------------

    def write_optn(self):
        o = self.root.obj("options", {})
        w = ChunkWriter("OPTN")
        w.u32(0x80000000)      # negative first word: the flag layout
        w.i32(2)               # the only flag layout version the runner accepts
        default = ["new_audio", "fast_collision", "fractional_bounds"] if self.v2 else ["new_audio"]
        w.u64(_flags(o, "flags", OPTION_FLAGS, default, True))
        w.i32(o.int("scale", 100))
        w.u32(parse_colour(o.raw("window_colour", 0xFFFFFF), o.at("window_colour"), False))
        stored = o.list("stored", [0, 0, 0, 0, 0])
        if len(stored) != 5:
            raise DescriptionError(o.at("stored"), "expected five numbers (the words at offsets 24 to 40)")
        for k, v in enumerate(stored):
            w.i32(check_int(v, f"{o.at('stored')}[{k}]"))
        w.u32(0)
        w.u32(0)
        w.string(o.str("text", None))
        w.i32(o.int("word56", 0))
        consts = o.obj("constants", {})
        items = list(consts.d.items())
        w.u32(len(items))
        for k, v in items:
            consts.read.add(k)
            if isinstance(v, bool) or not isinstance(v, (str, int, float)):
                raise DescriptionError(consts.at(k), "a constant's value is text or a number")
            w.string(k)
            w.string(v if isinstance(v, str) else repr(v))
        o.done()
        return w

    # ---- LANG, EXTN ----------------------------------------------------------

    def write_lang(self):
        o = self.root.obj("languages", {})
        w = ChunkWriter("LANG")
        entries = o.list("entries")
        langs = o.list("languages")
        w.u32(1)
        w.u32(len(langs))
        w.u32(len(entries))
        for k, e in enumerate(entries):
            if not isinstance(e, str):
                raise DescriptionError(f"{o.at('entries')}[{k}]", "expected an entry name")
            w.string(e)
        for k, raw in enumerate(langs):
            lo = Obj(raw, f"{o.at('languages')}[{k}]")
            w.string(lo.str("name"))
            w.string(lo.str("region", ""))
            texts = lo.list("texts")
            if len(texts) != len(entries):
                raise DescriptionError(lo.at("texts"), f"expected {len(entries)} texts, one per entry")
            for n, t in enumerate(texts):
                if t is not None and not isinstance(t, str):
                    raise DescriptionError(f"{lo.at('texts')}[{n}]", "expected text or null")
                w.string(t)
            lo.done()
        o.done()
        return w

    def write_extn(self):
        w = ChunkWriter("EXTN")

        def counted(o, key):
            """Writes the count of the list under `key` and returns the list; -1
            instead of a list writes the count -1 (which the runner reads as none)."""
            if o.raw(key, []) == -1:
                w.i32(-1)
                return []
            items = o.list(key)
            w.u32(len(items))
            return items

        def package(i, raw):
            o = Obj(raw, f"extensions[{i}]")
            P = ("EXTN", i)
            w.string(o.str("name"))
            w.string(o.str("text2", ""))
            w.string(o.str("text3", ""))
            files = counted(o, "files")
            for k in range(len(files)):
                w.ref(P + ("file", k))
            for k, raw_f in enumerate(files):
                fo = Obj(raw_f, f"{o.at('files')}[{k}]")
                w.label(P + ("file", k))
                w.string(fo.str("name"))
                w.string(fo.str("final", ""))
                w.string(fo.str("init", ""))
                w.i32(fo.int("kind", 1))
                funcs = counted(fo, "functions")
                for n in range(len(funcs)):
                    w.ref(P + ("func", k, n))
                for n, raw_fn in enumerate(funcs):
                    fn = Obj(raw_fn, f"{fo.at('functions')}[{n}]")
                    w.label(P + ("func", k, n))
                    w.string(fn.str("name"))
                    w.i32(fn.int("id"))
                    w.i32(fn.int("kind", 11))
                    w.i32(fn.int("return", 2))
                    w.string(fn.str("symbol", fn.str("name")))
                    # -1 instead of a list: any number of arguments, no types.
                    if fn.raw("args", []) == -1:
                        w.i32(-1)
                        fn.done()
                        continue
                    args = fn.list("args")
                    w.u32(len(args))
                    for a, v in enumerate(args):
                        w.i32(check_int(v, f"{fn.at('args')}[{a}]", 1, 2))
                    fn.done()
                fo.done()
            o.done()

        w.table(self.root.list("extensions"), package, ("EXTN", "rec"))
        return w

    # ---- STRG ----------------------------------------------------------------

    def write_strg(self, chunks):
        """Every string once: the description's own list first (so bytecode can
        name them by index), then the rest in order of first use."""
        order = []
        seen = set()
        for k, s in enumerate(self.root.list("strings")):
            if not isinstance(s, str):
                raise DescriptionError(f"strings[{k}]", "expected text")
            if s in seen:
                raise DescriptionError(f"strings[{k}]", f"'{s}' is listed twice")
            seen.add(s)
            order.append(s)
        for s in getattr(self, "code_strings", []):
            if s not in seen:
                seen.add(s)
                order.append(s)
        for c in chunks:
            for pos, sym, addend in sorted(c.relocs):
                if sym[0] == "str" and sym[1] not in seen:
                    seen.add(sym[1])
                    order.append(sym[1])
        w = ChunkWriter("STRG")

        def rec(i, s):
            data = s.encode("utf-8")
            if b"\0" in data:
                raise DescriptionError("strings", f"text {s!r} contains a NUL character")
            w.u32(len(data))
            w.label(("str", s))
            w.raw(data + b"\0")

        w.table(order, rec, ("STRG", "rec"))
        return w


def build_file(path):
    """Builds the file a description names; also returns every file it read."""
    INPUTS.clear()
    desc = load_json(path)
    data, extra = Builder(desc, os.path.dirname(os.path.abspath(path))).build()
    return data, extra, sorted(INPUTS | {os.path.abspath(path)})
