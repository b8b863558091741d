"""Reading the JSON description with exact, located error messages.

`Obj` wraps one JSON object and hands out its fields by type; every field read
is remembered, and `done()` rejects fields nobody read, so a misspelt key is an
error instead of a silently ignored setting. Keys starting with "_" are comments.
Errors name the path of the value inside the description ("rooms[1].views[0].port").
"""

import json
import math
import os

from .errors import DescriptionError

_REQUIRED = object()


def load_json(path):
    try:
        with open(path, "rb") as f:
            text = f.read().decode("utf-8")
    except OSError as e:
        raise DescriptionError(path, f"cannot read the description ({e.strerror})") from None
    except UnicodeDecodeError:
        raise DescriptionError(path, "the description is not UTF-8 text") from None
    if not text.strip():
        raise DescriptionError(path, "the description is empty; it must be a JSON object")
    try:
        return json.loads(text)
    except json.JSONDecodeError as e:
        # Some of json's messages end in "at" ("Unterminated string starting at"): the place completes them.
        msg = e.msg[:-3] if e.msg.endswith(" at") else e.msg
        raise DescriptionError(path, f"not valid JSON: {msg} at line {e.lineno} column {e.colno}") from None
    except RecursionError:
        raise DescriptionError(path, "the description is nested too deeply to read") from None


def type_name(v):
    return {dict: "an object", list: "a list", str: "a string", bool: "true/false",
            int: "a number", float: "a number", type(None): "null"}.get(type(v), type(v).__name__)


class Obj:
    def __init__(self, value, where):
        if not isinstance(value, dict):
            raise DescriptionError(where, f"expected an object, found {type_name(value)}")
        self.d = value
        self.where = where
        self.read = set()

    def at(self, key):
        return f"{self.where}.{key}" if self.where else key

    def has(self, key):
        return key in self.d

    def raw(self, key, default=_REQUIRED):
        self.read.add(key)
        if key not in self.d:
            if default is _REQUIRED:
                raise DescriptionError(self.where or "description", f"missing field '{key}'")
            return default
        return self.d[key]

    def int(self, key, default=_REQUIRED, lo=None, hi=None):
        v = self.raw(key, default)
        return check_int(v, self.at(key), lo, hi)

    def float(self, key, default=_REQUIRED):
        v = self.raw(key, default)
        return check_float(v, self.at(key))

    def bool(self, key, default=False):
        v = self.raw(key, default)
        if isinstance(v, bool):
            return 1 if v else 0
        if isinstance(v, int) and v in (0, 1):
            return v
        raise DescriptionError(self.at(key), f"expected true or false, found {type_name(v)} {v!r}")

    def str(self, key, default=_REQUIRED):
        v = self.raw(key, default)
        if v is None or isinstance(v, str):
            return v
        raise DescriptionError(self.at(key), f"expected a string, found {type_name(v)}")

    def list(self, key, default=()):
        v = self.raw(key, list(default))
        if not isinstance(v, list):
            raise DescriptionError(self.at(key), f"expected a list, found {type_name(v)}")
        return v

    def obj(self, key, default=_REQUIRED):
        v = self.raw(key, default)
        if v is None:
            return None
        return Obj(v, self.at(key))

    def done(self):
        extra = sorted(k for k in self.d if k not in self.read and not k.startswith("_"))
        if extra:
            raise DescriptionError(self.where or "description", "unknown field(s) " +
                                   ", ".join(f"'{k}'" for k in extra))


INT32_MIN, INT32_MAX = -0x80000000, 0x7FFFFFFF


def check_int(v, where, lo=None, hi=None):
    """A whole number at `where`; without bounds it must fit a 32-bit signed field."""
    lo = INT32_MIN if lo is None else lo
    hi = INT32_MAX if hi is None else hi
    if isinstance(v, bool) or not isinstance(v, int):
        if isinstance(v, float) and v.is_integer():
            v = int(v)
        else:
            raise DescriptionError(where, f"expected a whole number, found {type_name(v)} {v!r}")
    if lo is not None and v < lo:
        raise DescriptionError(where, f"{v} is below the smallest allowed value {lo}")
    if hi is not None and v > hi:
        raise DescriptionError(where, f"{v} is above the largest allowed value {hi}")
    return v


def check_float(v, where):
    if isinstance(v, bool) or not isinstance(v, (int, float)) or not math.isfinite(v):
        raise DescriptionError(where, f"expected a number, found {type_name(v)} {v!r}")
    return float(v)


def parse_colour(v, where, with_alpha):
    """Colours are ints as stored, or "#RRGGBB" / "#RRGGBBAA" text.

    Stored colours are 0xBBGGRR; a colour with alpha keeps 0..255 in the top byte.
    Text without alpha gets 255 when the field holds alpha."""
    if isinstance(v, str):
        t = v[1:] if v.startswith("#") else None
        try:
            if t is None or len(t) not in (6, 8):
                raise ValueError
            r, g, b = int(t[0:2], 16), int(t[2:4], 16), int(t[4:6], 16)
            a = int(t[6:8], 16) if len(t) == 8 else 255
        except ValueError:
            raise DescriptionError(where, f"colour {v!r} is not #RRGGBB or #RRGGBBAA") from None
        if len(t) == 8 and not with_alpha:
            raise DescriptionError(where, "this colour has no alpha; use #RRGGBB")
        c = r | (g << 8) | (b << 16)
        return c | (a << 24) if with_alpha else c
    return check_int(v, where, -0x80000000, 0xFFFFFFFF) & 0xFFFFFFFF


def rgba_of(v, where):
    """(r, g, b, a) from "#RRGGBB[AA]" or a list of 3/4 numbers, for pixel data."""
    if isinstance(v, str):
        c = parse_colour(v, where, True)
        return (c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, (c >> 24) & 0xFF)
    if isinstance(v, list) and len(v) in (3, 4):
        px = [check_int(x, where, 0, 255) for x in v]
        return tuple(px + [255] * (4 - len(px)))
    raise DescriptionError(where, f"expected a colour \"#RRGGBBAA\" or [r, g, b, a], found {v!r}")


class Names:
    """Resource names of one kind: name or index in, index out."""

    def __init__(self, kind, items, where):
        self.kind = kind
        self.count = len(items)
        self.index = {}
        for i, item in enumerate(items):
            if item is None:
                continue
            if not isinstance(item, dict):
                raise DescriptionError(f"{where}[{i}]", f"expected an object or null, found {type_name(item)}")
            name = item.get("name")
            if not isinstance(name, str) or not name:
                raise DescriptionError(f"{where}[{i}]", "every entry needs a non-empty 'name'")
            if name in self.index:
                raise DescriptionError(f"{where}[{i}]", f"name '{name}' is already used by entry {self.index[name]}")
            self.index[name] = i

    def resolve(self, v, where, none_ok=True):
        """Index of a name or number; None or -1 give -1 where allowed."""
        if v is None or (isinstance(v, int) and not isinstance(v, bool) and v == -1):
            if none_ok:
                return -1
            raise DescriptionError(where, f"a {self.kind} is required here")
        if isinstance(v, str):
            if v not in self.index:
                raise DescriptionError(where, f"there is no {self.kind} named '{v}'")
            return self.index[v]
        i = check_int(v, where)
        if not 0 <= i < self.count:
            raise DescriptionError(where, f"{self.kind} index {i} is out of range (there are {self.count})")
        return i


INPUTS = set()   # every file a build read, for the build system's dependency file


def resolve_path(base_dir, rel, where):
    if not isinstance(rel, str) or not rel:
        raise DescriptionError(where, "expected a file name")
    p = rel if os.path.isabs(rel) else os.path.join(base_dir, rel)
    if not os.path.isfile(p):
        raise DescriptionError(where, f"file '{rel}' not found")
    INPUTS.add(os.path.abspath(p))
    return p
