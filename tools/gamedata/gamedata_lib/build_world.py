"""OBJT, TMLN and ROOM: objects with their events, timelines, rooms.

Event lists are written with a shared empty list for every event type an
object does not use: the reader takes each type's offset as a list without
a zero check, so no offset may be 0. An event names one action whose word at
offset 32 holds the code index (the only action field the runner reads).
Room lists (backgrounds, views, instances, tiles, layers) are always present;
the background and view lists always hold 8 records, filled with defaults.
"""

from .binary import ChunkWriter
from .build_assets import _choice, _pair, _size
from .description import Obj, check_float, check_int, parse_colour
from .errors import DescriptionError

EVENT_TYPES = {"create": 0, "destroy": 1, "alarm": 2, "step": 3, "collision": 4, "keyboard": 5, "mouse": 6,
               "other": 7, "draw": 8, "keypress": 9, "keyrelease": 10, "trigger": 11, "cleanup": 12,
               "gesture": 13, "precreate": 14}
SUBTYPE_NAMES = {
    3: {"normal": 0, "begin": 1, "end": 2},
    7: {"outside_room": 0, "room_start": 4, "room_end": 5},
    8: {"draw": 0, "gui": 64, "begin": 72, "end": 73, "gui_begin": 74, "gui_end": 75, "pre": 76, "post": 77},
}
# Subtypes the frame performs; an event outside them would silently never run.
SUBTYPE_RANGE = {0: (0, 0), 1: (0, 0), 14: (0, 0), 2: (0, 12), 3: (0, 16), 8: (0, 77),
                 5: (0, 255), 6: (0, 128), 7: (0, 128), 9: (0, 255), 10: (0, 255), 13: (0, 128)}
LAYER_TYPES = {"background": 1, "instances": 2, "assets": 3, "tiles": 4}
ACTION_SIZE = 36
VIEW_DEFAULT = {"visible": False, "view": [0, 0, 640, 480], "port": [0, 0, 640, 480], "border": [32, 32],
                "speed": [-1, -1], "follow": None}


def _action(w, symbol, code):
    """An action list {1, offset} and its action record."""
    w.u32(1)
    w.ref(symbol)
    w.label(symbol)
    w.raw(bytes(32))
    w.u32(code)


def _quad(o, key, default):
    """[x, y, width, height]; the width and height must be at least 1."""
    v = o.raw(key, default)
    if not isinstance(v, list) or len(v) != 4:
        raise DescriptionError(o.at(key), "expected [x, y, width, height]")
    out = [check_int(x, f"{o.at(key)}[{k}]") for k, x in enumerate(v)]
    for k in (2, 3):
        if out[k] < 1:
            raise DescriptionError(o.at(key), f"the {('width', 'height')[k - 2]} is {out[k]}; "
                                   "sizes must be at least 1")
    return out


def write_objt(b):
    w = ChunkWriter("OBJT")
    objects = b.root.list("objects")
    names = b.names["object"]

    def rec(i, raw):
        o = Obj(raw, f"objects[{i}]")
        w.string(o.str("name"))
        w.i32(b.names["sprite"].resolve(o.raw("sprite", None), o.at("sprite")))
        w.i32(o.bool("visible", True))
        w.i32(o.bool("solid", False))
        w.i32(o.int("depth", 0))
        w.i32(o.bool("persistent", False))
        parent = names.resolve(o.raw("parent", None), o.at("parent"))
        if parent == i:
            raise DescriptionError(o.at("parent"), "an object cannot be its own parent")
        w.i32(parent)
        w.i32(b.names["sprite"].resolve(o.raw("mask", None), o.at("mask")))
        ph = o.obj("physics", {})
        w.i32(ph.bool("enabled", False))
        w.i32(ph.bool("sensor", False))
        w.i32(_choice(ph, "shape", {"circle": 0, "box": 1, "polygon": 2}, "box"))
        w.f32(ph.float("density", 0.5))
        w.f32(ph.float("restitution", 0.1))
        w.i32(ph.int("group", 0))
        w.f32(ph.float("linear_damping", 0.1))
        w.f32(ph.float("angular_damping", 0.1))
        pts = ph.list("points")
        w.u32(len(pts))
        if b.version >= 9:
            w.f32(ph.float("friction", 0.2))
            w.i32(ph.bool("awake", True))
            w.i32(ph.bool("kinematic", False))
        for k, p in enumerate(pts):
            where = f"{ph.at('points')}[{k}]"
            if not isinstance(p, list) or len(p) != 2:
                raise DescriptionError(where, "expected [x, y]")
            w.f32(check_float(p[0], where))
            w.f32(check_float(p[1], where))
        ph.done()

        by_type = {}
        for k, raw_e in enumerate(o.list("events")):
            e = Obj(raw_e, f"{o.at('events')}[{k}]")
            t = e.raw("type")
            if isinstance(t, str):
                if t not in EVENT_TYPES:
                    raise DescriptionError(e.at("type"), f"unknown event type '{t}'; one of {', '.join(EVENT_TYPES)}")
                t = EVENT_TYPES[t]
            t = check_int(t, e.at("type"), 0, 255)
            sub = e.raw("subtype", 0)
            if t == 4:
                sub = names.resolve(sub, e.at("subtype"), none_ok=False)
            elif isinstance(sub, str):
                table = SUBTYPE_NAMES.get(t, {})
                if sub not in table:
                    raise DescriptionError(e.at("subtype"), f"unknown subtype name '{sub}' for event type {t}")
                sub = table[sub]
            sub = check_int(sub, e.at("subtype"), -0x80000000, 0x7FFFFFFF)
            if t in SUBTYPE_RANGE and not SUBTYPE_RANGE[t][0] <= sub <= SUBTYPE_RANGE[t][1]:
                lo, hi = SUBTYPE_RANGE[t]
                raise DescriptionError(e.at("subtype"), f"subtype {sub} of event type {t} is never performed "
                                       f"by the runner (it performs {lo}..{hi})")
            code = b.names["code"].resolve(e.raw("code"), e.at("code"), none_ok=False)
            if sub in by_type.setdefault(t, {}):
                raise DescriptionError(e.where, f"object already has an event ({t}, {sub})")
            by_type[t][sub] = code
            e.done()
        ntypes = max([15] + [t + 1 for t in by_type])
        w.u32(ntypes)
        for t in range(ntypes):
            w.ref(("OBJT", "events", i, t) if t in by_type else ("OBJT", "no-events"))
        for t in sorted(by_type):
            subs = sorted(by_type[t])
            w.label(("OBJT", "events", i, t))
            w.u32(len(subs))
            for s in subs:
                w.ref(("OBJT", "event", i, t, s))
            for s in subs:
                w.label(("OBJT", "event", i, t, s))
                w.i32(s)
                _action(w, ("OBJT", "action", i, t, s), by_type[t][s])
        o.done()

    # Parents must form no cycle: the runner walks parent chains to inherit events.
    for i, raw in enumerate(objects):
        seen, j = set(), i
        while j is not None and j >= 0:
            if j in seen:
                raise DescriptionError(f"objects[{i}].parent", "the parent chain loops back on itself")
            seen.add(j)
            item = objects[j]
            p = item.get("parent") if isinstance(item, dict) else None
            j = names.resolve(p, f"objects[{j}].parent") if p is not None else None
    w.table(objects, rec, ("OBJT", "rec"))
    w.label(("OBJT", "no-events"))
    w.u32(0)
    return w


def write_tmln(b):
    w = ChunkWriter("TMLN")

    def rec(i, raw):
        o = Obj(raw, f"timelines[{i}]")
        w.string(o.str("name"))
        moments = []
        for k, m in enumerate(o.list("moments")):
            mo = Obj(m, f"{o.at('moments')}[{k}]")
            moments.append((mo.int("time", lo=0), b.names["code"].resolve(mo.raw("code"), mo.at("code"), none_ok=False),
                            mo.where))
            mo.done()
        moments.sort(key=lambda m: m[0])
        for a, c in zip(moments, moments[1:]):
            if a[0] == c[0]:
                raise DescriptionError(c[2], f"two moments at time {a[0]}")
        w.u32(len(moments))
        for k, (t, code, _) in enumerate(moments):
            w.u32(t)
            w.ref(("TMLN", "moment", i, k))
        for k, (t, code, _) in enumerate(moments):
            w.label(("TMLN", "moment", i, k))
            _action(w, ("TMLN", "action", i, k), code)
        o.done()

    w.table(b.root.list("timelines"), rec, ("TMLN", "rec"))
    return w


class RoomContext:
    """Instance and tile ids across all rooms: unique, > 99999 for instances."""

    def __init__(self):
        self.instance_ids = {}
        self.next_instance = 100001
        self.tile_ids = {}
        self.next_tile = 10000001


def _legacy_tile(w, b, t, where, ctx, kind):
    o = Obj(t, where)
    w.i32(o.int("x", 0))
    w.i32(o.int("y", 0))
    key = "background" if kind == "background" else "sprite"
    w.i32(b.names[kind].resolve(o.raw(key), o.at(key), none_ok=False))
    for v in _quad(o, "source", None):
        w.i32(v)
    w.i32(o.int("depth", 0))
    tid = o.int("id", ctx.next_tile, 0)
    if tid in ctx.tile_ids:
        raise DescriptionError(o.at("id"), f"tile id {tid} is also used by {ctx.tile_ids[tid]}")
    ctx.tile_ids[tid] = where
    ctx.next_tile = max(ctx.next_tile, tid + 1)
    w.i32(tid)
    sx, sy = _pair(o, "scale", [1.0, 1.0], check_float)
    w.f32(sx)
    w.f32(sy)
    w.u32(parse_colour(o.raw("colour", 0xFFFFFFFF), o.at("colour"), True))
    o.done()


def _list(w, sym, items, write):
    w.label(sym)
    w.u32(len(items))
    for k in range(len(items)):
        w.ref(sym + (k,))
    for k, item in enumerate(items):
        w.label(sym + (k,))
        write(k, item)


def _map_instances(m):
    """Instances from a character map: one cell per character, rows top to
    bottom, cells left to right (so ids follow row-major order). The legend
    maps a character to an instance template (any instance field but x, y and
    id, plus "offset" inside the cell); " " and "." are empty cells."""
    if m is None:
        return []
    cw, ch = _size(m, "cell", [16, 16])
    ox, oy = _pair(m, "origin", [0, 0])
    legend = m.obj("legend")
    templates = {}
    for key in legend.d:
        where = legend.at(key)
        legend.read.add(key)
        if len(key) != 1 or key in " .":
            raise DescriptionError(where, "legend keys are single characters other than space and '.'")
        t = legend.d[key]
        if not isinstance(t, dict):
            raise DescriptionError(where, "expected an instance template object")
        for bad in ("x", "y", "id"):
            if bad in t:
                raise DescriptionError(where, f"a map template cannot set '{bad}'; the cell decides it")
        t = dict(t)
        off = t.pop("offset", [0, 0])
        if not isinstance(off, list) or len(off) != 2:
            raise DescriptionError(where, "offset is [dx, dy]")
        templates[key] = (t, [check_int(off[0], where), check_int(off[1], where)])
    rows = m.list("rows")
    out = []
    for r, row in enumerate(rows):
        if not isinstance(row, str):
            raise DescriptionError(f"{m.at('rows')}[{r}]", "expected a row of characters")
        for c, key in enumerate(row):
            if key in " .":
                continue
            if key not in templates:
                raise DescriptionError(f"{m.at('rows')}[{r}]", f"character {key!r} at column {c} is not in the legend")
            t, (dx, dy) = templates[key]
            out.append((f"{m.at('rows')}[{r}][{c}]", dict(t, x=ox + c * cw + dx, y=oy + r * ch + dy)))
    m.done()
    return out


def write_room(b):
    w = ChunkWriter("ROOM")
    ctx = RoomContext()
    b.room_ctx = ctx
    objects = b.names["object"]

    def rec(i, raw):
        o = Obj(raw, f"rooms[{i}]")
        R = ("ROOM", i)
        w.string(o.str("name"))
        w.string(o.str("caption", ""))
        rw, rh = _size(o, "size", [640, 480])       # defaults: a freshly reset room
        w.i32(rw)
        w.i32(rh)
        w.i32(o.int("speed", 30))
        w.i32(o.bool("persistent", False))
        w.u32(parse_colour(o.raw("colour", 0xC0C0C0), o.at("colour"), False))
        w.i32(o.bool("show_colour", True))
        w.i32(b.names["code"].resolve(o.raw("creation_code", None), o.at("creation_code")))
        layer_format = o.int("layer_format", 2 if b.v2 else 0, 0, 0xFFFF)
        flags = (o.bool("views_enabled", False) | (o.bool("clear_views", False) << 1)
                 | (o.bool("keep_display", False) << 2) | (layer_format << 16))
        w.u32(flags)
        for part in ("backgrounds", "views", "instances", "tiles"):
            w.ref(R + (part,))
        ph = o.obj("physics", {})
        w.i32(ph.bool("world", False))
        for _ in range(4):
            w.i32(0)
        gx, gy = _pair(ph, "gravity", [0.0, 10.0], check_float)
        w.f32(gx)
        w.f32(gy)
        w.f32(ph.float("pixels_to_metres", 0.1))
        ph.done()
        w.ref(R + ("layers",))

        bgs = o.list("backgrounds")
        views = o.list("views")
        for key, items in (("backgrounds", bgs), ("views", views)):
            if len(items) > 8:
                raise DescriptionError(o.at(key), f"a room has at most 8 {key}, found {len(items)}")

        def bg(k, raw_bg):
            bo = Obj(raw_bg if raw_bg is not None else {}, f"{o.at('backgrounds')}[{k}]")
            w.i32(bo.bool("visible", False))
            w.i32(bo.bool("foreground", False))
            w.i32(b.names["background"].resolve(bo.raw("background", None), bo.at("background")))
            w.i32(bo.int("x", 0))
            w.i32(bo.int("y", 0))
            th, tv = _pair(bo, "tiled", [1, 1])
            w.i32(th)
            w.i32(tv)
            sh, sv = _pair(bo, "speed", [0, 0])
            w.i32(sh)
            w.i32(sv)
            w.i32(bo.bool("stretch", False))
            bo.done()

        def view(k, raw_v):
            vo = Obj(raw_v if raw_v is not None else {}, f"{o.at('views')}[{k}]")
            w.i32(vo.bool("visible", VIEW_DEFAULT["visible"]))
            for v in _quad(vo, "view", VIEW_DEFAULT["view"]) + _quad(vo, "port", VIEW_DEFAULT["port"]):
                w.i32(v)
            for v in _pair(vo, "border", VIEW_DEFAULT["border"]) + _pair(vo, "speed", VIEW_DEFAULT["speed"]):
                w.i32(v)
            w.i32(objects.resolve(vo.raw("follow", None), vo.at("follow")))
            vo.done()

        _list(w, R + ("backgrounds",), bgs + [None] * (8 - len(bgs)), bg)
        _list(w, R + ("views",), views + [None] * (8 - len(views)), view)

        instances = [(f"{o.at('instances')}[{k}]", v) for k, v in enumerate(o.list("instances"))]
        instances += _map_instances(o.obj("map", None))
        on_layer = {}
        room_ids = set()

        def inst(k, item):
            where, raw_i = item
            io = Obj(raw_i, where)
            w.i32(io.int("x", 0))
            w.i32(io.int("y", 0))
            w.i32(objects.resolve(io.raw("object"), io.at("object"), none_ok=False))
            iid = io.int("id", ctx.next_instance, 100000, 0x7FFFFFFF)
            if iid in ctx.instance_ids:
                raise DescriptionError(io.at("id"), f"instance id {iid} is also used by {ctx.instance_ids[iid]}")
            ctx.instance_ids[iid] = io.where
            room_ids.add(iid)
            ctx.next_instance = max(ctx.next_instance, iid + 1)
            w.i32(iid)
            w.i32(b.names["code"].resolve(io.raw("creation_code", None), io.at("creation_code")))
            sx, sy = _pair(io, "scale", [1.0, 1.0], check_float)
            w.f32(sx)
            w.f32(sy)
            w.f32(io.float("image_speed", 1.0))
            w.i32(io.int("image_index", 0))
            w.u32(parse_colour(io.raw("colour", 0xFFFFFFFF), io.at("colour"), True))
            w.f32(io.float("rotation", 0.0))
            w.i32(b.names["code"].resolve(io.raw("pre_create_code", None), io.at("pre_create_code")))
            layer = io.str("layer", None)
            if layer is not None:
                on_layer.setdefault(layer, []).append((iid, io.at("layer")))
            io.done()

        _list(w, R + ("instances",), instances, inst)
        _list(w, R + ("tiles",), o.list("tiles"),
              lambda k, t: _legacy_tile(w, b, t, f"{o.at('tiles')}[{k}]", ctx, "background"))

        layers = o.list("layers")
        if layers and layer_format <= 1:
            raise DescriptionError(o.at("layers"), "layers are read only with layer_format 2 or more")
        layer_names = set()
        layer_ids = set()
        placed = {}

        def layer(k, raw_l):
            lo = Obj(raw_l, f"{o.at('layers')}[{k}]")
            name = lo.str("name", None)
            if name is not None:
                if name.lower() in layer_names:
                    raise DescriptionError(lo.at("name"), f"layer name '{name}' is used twice (names ignore case)")
                layer_names.add(name.lower())
            lid = lo.int("id", k + 1)
            if lid in layer_ids:
                raise DescriptionError(lo.at("id"), f"layer id {lid} is used twice in this room")
            layer_ids.add(lid)
            ltype = _choice(lo, "type", LAYER_TYPES, None) if lo.raw("type", None) is not None else None
            if ltype is None:
                raise DescriptionError(lo.where, f"a layer needs a 'type': {', '.join(LAYER_TYPES)}")
            w.string(name)
            w.i32(lid)
            w.i32(ltype)
            w.i32(lo.int("depth", 0))
            ox, oy = _pair(lo, "offset", [0.0, 0.0], check_float)
            sh, sv = _pair(lo, "speed", [0.0, 0.0], check_float)
            for v in (ox, oy, sh, sv):
                w.f32(v)
            w.i32(lo.bool("visible", True))
            L = R + ("layer", k)
            if ltype == 1:
                bo = lo.obj("background", {})
                w.i32(bo.bool("visible", True))
                w.i32(bo.bool("foreground", False))
                w.i32(b.names["sprite"].resolve(bo.raw("sprite", None), bo.at("sprite")))
                th, tv = _pair(bo, "tiled", [0, 0])
                w.i32(th)
                w.i32(tv)
                w.i32(bo.bool("stretch", False))
                w.u32(parse_colour(bo.raw("colour", 0xFFFFFFFF), bo.at("colour"), True))
                w.f32(bo.float("image_index", 0.0))
                w.f32(bo.float("speed", 0.0))
                w.i32(_choice(bo, "speed_type", {"fps": 0, "per_frame": 1}, "fps"))
                bo.done()
            elif ltype == 2:
                ids = [check_int(v, f"{lo.at('instances')}[{n}]") for n, v in enumerate(lo.list("instances"))]
                ids += [iid for iid, _ in on_layer.pop(name, [])] if name is not None else []
                for n, iid in enumerate(ids):
                    if iid not in room_ids:
                        raise DescriptionError(lo.where, f"instance {iid} is not an instance of this room")
                    if iid in placed:
                        raise DescriptionError(lo.where, f"instance {iid} is already on layer '{placed[iid]}'")
                    placed[iid] = name
                w.u32(len(ids))
                for iid in ids:
                    w.i32(iid)
            elif ltype == 3:
                w.ref(L + ("tiles",))
                w.ref(L + ("sprites",))
                _list(w, L + ("tiles",), lo.list("tiles"),
                      lambda n, t: _legacy_tile(w, b, t, f"{lo.at('tiles')}[{n}]", ctx, "sprite"))

                def spr(n, raw_s):
                    so = Obj(raw_s, f"{lo.at('sprites')}[{n}]")
                    w.string(so.str("name", None))
                    w.i32(b.names["sprite"].resolve(so.raw("sprite"), so.at("sprite"), none_ok=False))
                    w.i32(so.int("x", 0))
                    w.i32(so.int("y", 0))
                    sx, sy = _pair(so, "scale", [1.0, 1.0], check_float)
                    w.f32(sx)
                    w.f32(sy)
                    w.u32(parse_colour(so.raw("colour", 0xFFFFFFFF), so.at("colour"), True))
                    w.f32(so.float("speed", 1.0))
                    w.i32(_choice(so, "speed_type", {"fps": 0, "per_frame": 1}, "fps"))
                    w.f32(so.float("image_index", 0.0))
                    w.f32(so.float("rotation", 0.0))
                    so.done()

                _list(w, L + ("sprites",), lo.list("sprites"), spr)
            elif ltype == 4:
                w.i32(b.names["background"].resolve(lo.raw("tileset"), lo.at("tileset"), none_ok=False))
                cells = lo.list("cells")
                if cells and all(isinstance(r, list) for r in cells):
                    cw = len(cells[0])
                    if any(len(r) != cw for r in cells):
                        raise DescriptionError(lo.at("cells"), "all rows of cells must have the same length")
                    flat = [c for r in cells for c in r]
                    size = [cw, len(cells)]
                else:
                    flat = cells
                    size = _pair(lo, "size", None)
                if lo.has("size") and "size" not in lo.read:
                    size = _pair(lo, "size", None)
                if size[0] * size[1] != len(flat):
                    raise DescriptionError(lo.at("cells"), f"expected {size[0]}x{size[1]} cells, found {len(flat)}")
                w.i32(size[0])
                w.i32(size[1])
                for n, c in enumerate(flat):
                    w.u32(check_int(c, f"{lo.at('cells')}[{n}]", 0, 0xFFFFFFFF))
            lo.done()

        _list(w, R + ("layers",), layers, layer)
        if on_layer:
            name, refs = sorted(on_layer.items())[0]
            raise DescriptionError(refs[0][1], f"this room has no instances layer named '{name}'")
        o.done()

    w.table(b.root.list("rooms"), rec, ("ROOM", "rec"))
    return w
