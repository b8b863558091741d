#!/usr/bin/env python3
"""Gives every argument of every built-in a kind, for the low-bits sweep.

Usage: arg_kinds.py REGISTRY NOTES_DIR [CORRECTIONS] > builtin_arg_kinds.txt

REGISTRY is the function table as the runner registers it, one "name count
bits" a line (the low-bits sweep writes it: ZQ_LOWBITS_REGISTRY=file); bits
is the mask of the arguments the built-in reads as 32-bit patterns (the
table of Code_BitArguments.cpp), which get kind "bits" whatever else says. NOTES_DIR
holds the design notes in markdown; their built-in tables have rows
"| `name` | count | argument, argument, ... | result |" and their text
names calls as `name(a, b)`. Each argument's description is read for its
kind; a built-in no note describes gets kinds from its name (the family's
first argument is the resource it acts on, x and y pairs are positions).
CORRECTIONS (builtin_arg_kinds_fixes.txt) overrides whole lines by hand.

Kinds: size count offset index position time id colour bits flag text other.
An id may name the resource it is, "id:layer": the sweep then gives it a
live resource of that kind (plain "id" gets resource 0); "flag:0" is a flag
the sweep gives false. The first argument
of the families in FIRST_IDS is such an id whatever the notes call it.
The output line is "name count kind,kind,... source" with source "notes",
"call", "name" or "fix"; a built-in without arguments or of any count has
kinds "-".
"""
import glob
import os
import re
import sys

KINDS = ("size", "count", "offset", "index", "position", "time", "id", "colour", "bits", "flag", "text", "other")

RESOURCES = ("sprite", "background", "buffer", "list", "map", "grid", "stack", "queue", "priority", "surface",
             "path", "timeline", "object", "instance", "room", "font", "sound", "layer", "camera", "emitter",
             "system", "fixture", "body", "joint", "socket", "shader", "uniform", "vertex", "format", "tilemap",
             "element", "ps", "ind", "id", "texture", "sampler", "skeleton", "sequence", "ini", "vbuff",
             "ds_list", "ds_map", "ds_grid", "ds_stack", "ds_queue", "ds_priority", "pt", "particle", "view",
             "target", "track", "listener", "emitter", "group", "handle", "tile", "asset", "script", "fileid",
             "audio", "video", "sound_id", "fx", "effect", "bus", "sequence", "struct", "array", "method")

# Word sets, checked in this order: the first set a word of the description
# falls in gives the kind.
RULES = [
    ("text", {"text", "string", "name", "fname", "filename", "caption", "url", "section", "str", "substr", "prefix",
              "password", "username", "title", "message", "extension", "directory", "dir", "mask", "json",
              "format_string", "char", "chars", "delimiter", "separator", "label", "word"}),
    ("colour", {"colour", "color", "col", "col1", "col2", "col3", "col4", "colour1", "colour2", "c1", "c2", "rgb",
                "tint"}),
    ("flag", {"bool", "boolean", "flag", "precise", "smooth", "transparent", "removeback", "relative", "solid",
              "persistent", "visible", "loop", "outline", "enabled", "enable", "ordered", "exact", "notme",
              "not-me", "preload", "clears", "additive", "on", "checkall", "advanced", "sleep", "active",
              "autodraw", "circle", "usehardware", "perform", "wrap", "dogc", "closed", "fullscreen"}),
    ("time", {"time", "ms", "milliseconds", "seconds", "secs", "duration", "delay", "period", "moment", "steps",
              "frames", "timeout", "life", "alarm", "microseconds", "usecs"}),
    ("size", {"size", "width", "height", "w", "h", "length", "len", "capacity", "bytes", "bufsize", "alignment",
              "stride", "hsep", "vsep", "sep", "border", "hborder", "vborder", "border_x", "border_y", "wid", "hei",
              "tilewidth", "tileheight", "xsize", "ysize", "cellwidth", "cellheight", "hcells", "vcells", "cells",
              "columns", "rows", "precision"}),
    ("count", {"count", "number", "num", "amount", "n", "repeat", "repeats", "hrepeat", "vrepeat", "imgnumb",
               "copies", "instances", "particles", "vertices", "samples", "many", "quantity", "max"}),
    ("offset", {"offset", "offs", "start", "first", "from", "end", "source_offset", "dest_offset", "pos_from",
                "seek", "base"}),
    ("index", {"index", "pos", "position", "subimg", "subimage", "image", "frame", "slot", "column", "row",
               "col_index", "point", "nth", "entry", "place", "ind", "channel", "bit", "char_index", "item",
               "which", "numb", "key_index"}),
    ("position", {"x", "y", "z", "x1", "y1", "x2", "y2", "x3", "y3", "z1", "z2", "xx", "yy", "left", "top", "right",
                  "bottom", "xorig", "yorig", "xorigin", "yorigin", "origin", "xstart", "ystart", "xpos", "ypos",
                  "xmin", "ymin", "xmax", "ymax", "goal", "xgoal", "ygoal", "xview", "yview", "xport", "yport",
                  "xoff", "yoff", "xoffset", "yoffset", "cx", "cy", "xprevious", "yprevious", "destx", "desty",
                  "x4", "y4", "px", "py", "x_center", "y_center"}),
    ("id", set(RESOURCES)),
]

TYPE_NOTE = re.compile(r"\((?:int|integer|int32|int64|float|floats|real|bool|boolean|string|number|double)\)|"
                       r":\s*(?:int|integer|int32|int64|float|real|bool|boolean|string|number|double)\b|"
                       r"\b(?:int|integer|int32|int64|real|float|double)$")


def words(description):
    d = TYPE_NOTE.sub(" ", description.lower())
    d = d.replace("(", " ").replace(")", " ").replace("`", " ")
    return [w for w in re.split(r"[^a-z0-9_\-]+", d) if w]


def kind_of(description):
    ws = words(description)
    if not ws:
        return "other"
    raw = description.lower()
    if re.search(r"\b(bool|boolean)\b", raw):
        return "flag"
    if re.search(r"\bstring\b", raw) and "ds_" not in raw:
        return "text"
    # Whole-description phrases first, then each word in turn.
    joined = "_".join(ws)
    for kind, ws_set in RULES:
        if joined in ws_set:
            return kind
    # A description's last noun names it best ("x scale" is not x, "buffer
    # offset" is an offset): the last word that a rule knows.
    for w in reversed(ws):
        if w in ("scale", "xscale", "yscale", "angle", "rot", "rotation", "alpha", "speed", "direction", "dir_",
                 "value", "val", "gravity", "friction", "density", "restitution", "damping", "volume", "gain",
                 "pitch", "real", "radius", "depth", "priority_value", "weight", "dx", "dy", "dz", "hspeed", "vspeed",
                 "strength", "threshold", "amount_real", "factor", "ratio"):
            return "other"
        for kind, ws_set in RULES:
            if w in ws_set:
                return kind
        # x scale, y speed: a position letter followed by more words was handled above.
        if re.fullmatch(r"[xyz][0-9]?", w):
            return "position"
    return "other"


def split_args(text):
    parts = [p.strip() for p in re.split(r"[,;]", text)]
    return [p for p in parts if p]


def read_notes(folder):
    described, called = {}, {}
    row = re.compile(r"^\| `([a-z_][a-z_0-9]*)` \| (-?[0-9]+) \| ([^|]*)\|")
    call = re.compile(r"`([a-z_][a-z_0-9]*)\(([a-z_][a-z_0-9 ,]*)\)`")
    for path in sorted(glob.glob(os.path.join(folder, "*.md"))):
        with open(path, encoding="utf-8") as f:
            for line in f:
                m = row.match(line)
                if m:
                    name, count, args = m.group(1), int(m.group(2)), split_args(m.group(3))
                    if count > 0 and len(args) == count and name not in described:
                        described[name] = [kind_of(a) for a in args]
                for m in call.finditer(line):
                    args = split_args(m.group(2))
                    if args and m.group(1) not in called:
                        called[m.group(1)] = [kind_of(a) for a in args]
    return described, called


# Families whose first argument is the resource their name begins with.
FAMILY_ID = ("sprite_", "background_", "buffer_", "ds_list_", "ds_map_", "ds_grid_", "ds_stack_", "ds_queue_",
             "ds_priority_", "surface_", "path_", "timeline_", "object_", "room_", "font_", "layer_", "camera_",
             "part_system_", "part_type_", "part_emitter_", "part_particles_", "physics_fixture_", "physics_joint_",
             "vertex_", "shader_", "skeleton_", "audio_emitter_", "file_text_", "file_bin_", "instance_",
             "network_", "sequence_", "tilemap_", "texture_", "audio_")
MAKERS = ("_create", "_add", "_exists", "_open", "_begin", "_get_count", "_count")


def by_name(name, count):
    kinds = ["other"] * count
    if any(name.startswith(p) for p in FAMILY_ID) and not any(name.endswith(m) for m in MAKERS):
        kinds[0] = "id"
    # Consecutive x, y arguments of drawing and collision built-ins.
    if name.startswith(("draw_", "collision_", "point_", "position_", "place_", "instance_position",
                        "instance_place", "move_", "mp_")):
        start = 0 if name.startswith(("draw_", "collision_", "point_")) else 0
        for i in range(start, min(count, 2)):
            if kinds[i] == "other":
                kinds[i] = "position"
    return kinds


# Families whose first argument names a resource of theirs whose live id the
# sweep's world holds (prefix, resource, names whose first argument is no such
# id). The longest prefix that matches wins.
FIRST_IDS = [
    ("camera_", "camera", {"camera_create", "camera_create_view", "camera_get_active", "camera_get_default"}),
    ("file_text_", "text_file", {"file_text_open_from_string", "file_text_open_read", "file_text_open_write",
                                 "file_text_open_append"}),
    ("file_bin_", "bin_file", {"file_bin_open"}),
    ("network_", "socket", {"network_create_socket", "network_create_socket_ext", "network_create_server",
                            "network_create_server_raw", "network_resolve", "network_set_config",
                            "network_send_broadcast"}),
    ("vertex_", "vertex_buffer", {"vertex_create_buffer", "vertex_create_buffer_ext",
                                  "vertex_create_buffer_from_buffer", "vertex_create_buffer_from_buffer_ext"}),
    ("vertex_format_", "vertex_format", {"vertex_format_begin", "vertex_format_end", "vertex_format_add_custom"}),
    ("virtual_key_", "virtual_key", {"virtual_key_add"}),
    ("audio_emitter_", "audio_emitter", {"audio_emitter_create"}),
    ("layer_", "layer", {"layer_create", "layer_get_id", "layer_get_id_at_depth", "layer_get_all",
                         "layer_element_move", "layer_get_element_layer", "layer_get_element_type",
                         "layer_set_target_room", "layer_get_target_room", "layer_reset_target_room",
                         "layer_force_draw_depth", "layer_is_draw_depth_forced", "layer_get_forced_depth",
                         "layer_instance_get_instance", "layer_script_begin", "layer_get_script_begin"}),
    ("layer_background_", "background_element", {"layer_background_create", "layer_background_get_id",
                                                 "layer_background_exists"}),
    ("layer_sprite_", "sprite_element", {"layer_sprite_create", "layer_sprite_get_id", "layer_sprite_exists"}),
    ("layer_tile_", "tile_element", {"layer_tile_create", "layer_tile_exists"}),
    ("layer_tilemap_", "layer", {"layer_tilemap_destroy"}),
    ("layer_tilemap_destroy", "tilemap", set()),
    ("tilemap_", "tilemap", {"tilemap_get_global_mask", "tilemap_set_global_mask"}),
    ("part_system_", "part_system", {"part_system_create", "part_system_create_layer"}),
    ("part_particles_", "part_system", set()),
    ("part_emitter_", "part_system", set()),
    ("part_type_", "part_type", {"part_type_create"}),
    ("physics_fixture_", "fixture", {"physics_fixture_create"}),
    ("surface_", "surface", {"surface_create", "surface_create_ext", "surface_get_target", "surface_reset_target",
                             "surface_get_target_ext", "surface_depth_disable", "surface_get_depth_disable"}),
    ("font_", "font", {"font_add", "font_add_sprite", "font_add_sprite_ext", "font_set_dynamic_texture_size",
                       "font_get_dynamic_texture_size"}),
]


def first_id(name):
    best = None
    for prefix, resource, others in FIRST_IDS:
        if name.startswith(prefix) and (best is None or len(prefix) > len(best[0])):
            best = (prefix, resource, others)
    if best is None or name in best[2]:
        return None
    return best[1]


def main():
    registry, notes = sys.argv[1], sys.argv[2]
    fixes = {}
    if len(sys.argv) > 3:
        with open(sys.argv[3], encoding="utf-8") as f:
            for line in f:
                line = line.split("#", 1)[0].strip()
                if line:
                    name, count, kinds = line.split()[:3]
                    fixes[name] = (int(count), kinds.split(","))
    described, called = read_notes(notes)
    seen = set()
    print("# name count kinds source -- made by arg_kinds.py from the function table; do not edit, "
          "correct in builtin_arg_kinds_fixes.txt")
    with open(registry, encoding="utf-8") as f:
        for line in f:
            fields = line.split()
            name, count = fields[0], int(fields[1])
            bits = int(fields[2]) if len(fields) > 2 else 0
            if name in seen:
                continue
            seen.add(name)
            # A built-in of any count is called in the one form a correction
            # gives it, or not at all.
            if count <= 0 and not (count < 0 and name in fixes and fixes[name][0] == count):
                print(f"{name} {count} - none")
                continue
            if name in fixes and fixes[name][0] == count:
                kinds, source = fixes[name][1], "fix"
            elif name in described and len(described[name]) == count:
                kinds, source = described[name], "notes"
            elif name in called and len(called[name]) == count:
                kinds, source = called[name], "call"
            else:
                kinds, source = by_name(name, count), "name"
            kinds = list(kinds)
            resource = first_id(name)
            if resource is not None and (source != "fix" or kinds[0] == "id"):
                kinds[0] = "id:" + resource
            for n in range(len(kinds)):
                if bits >> n & 1:
                    kinds[n] = "bits"
            for k in kinds:
                assert k.split(":")[0].rstrip("!") in KINDS, (name, k)
            print(f"{name} {count} {','.join(kinds)} {source}")


if __name__ == "__main__":
    main()
