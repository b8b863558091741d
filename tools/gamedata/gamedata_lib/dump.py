"""Text dump of a data file: the chunk list, then every chunk's records.

The text is meant for people: one field per line, records numbered by their
index (the number scripts and other chunks use), file offsets in hex after "@".
Long lists are cut after 32 items with the full count shown. A chunk that
cannot be read is reported with the reason and the dump goes on; the command
then ends with status 1, since the file is damaged.
"""

import json

from . import parse
from .errors import DataError
from .reader import KNOWN_TAGS, Reader

OFFSET_KEYS = {"@", "tpag", "data", "bytecode_at", "chain", "frames"}
MAX_ITEMS = 32


def _scalar(key, v):
    if isinstance(v, parse.Hex):
        return f"{int(v):#x}"
    if isinstance(v, str):
        return json.dumps(v, ensure_ascii=False)
    if v is None:
        return "none"
    if key in OFFSET_KEYS and isinstance(v, int):
        return hex(v) if v else "0"
    return str(v)


def _inline(key, items):
    shown = ", ".join(_scalar(key, x) for x in items[:MAX_ITEMS])
    more = f", ... ({len(items)} in all)" if len(items) > MAX_ITEMS else ""
    return f"[{shown}{more}]"


def _flat(v):
    return isinstance(v, dict) and len(v) <= 16 and all(
        not isinstance(x, (dict, list)) or (isinstance(x, list) and len(x) <= 4
                                            and not any(isinstance(y, (dict, list)) for y in x))
        for x in v.values())


def _lines(key, v, indent, out, flat_ok=False):
    pad = "  " * indent
    if flat_ok and _flat(v):
        at = f" @{v['@']:#x}" if "@" in v else ""
        fields = " ".join(f"{k}={_inline(k, x) if isinstance(x, list) else _scalar(k, x)}"
                          for k, x in v.items() if k != "@")
        out.append(f"{pad}{key}{at} {fields}")
    elif isinstance(v, dict) and not v:
        out.append(f"{pad}{key}: {{}}")
    elif isinstance(v, dict):
        if key is not None:
            at = f" @{v['@']:#x}" if "@" in v else ""
            out.append(f"{pad}{key}:{at}")
            indent += 1
            pad = "  " * indent
        for k, x in v.items():
            if k == "@" and key is not None:
                continue
            _lines(k, x, indent, out)
    elif isinstance(v, list) and any(isinstance(x, (dict, list)) for x in v):
        out.append(f"{pad}{key}: {len(v)}")
        for i, x in enumerate(v[:MAX_ITEMS * 8]):
            if isinstance(x, list):
                out.append(f"{pad}  [{i}] {_inline(key, x)}")
            elif x is None:
                out.append(f"{pad}  [{i}] empty")
            else:
                _lines(f"[{i}]", x, indent + 1, out, flat_ok=True)
        if len(v) > MAX_ITEMS * 8:
            out.append(f"{pad}  ... ({len(v)} in all)")
    elif isinstance(v, list):
        out.append(f"{pad}{key}: {_inline(key, v)}")
    else:
        out.append(f"{pad}{key}: {_scalar(key, v)}")


def dump_bytes(data, name="data", chunks_only=False, problems=None):
    """The text dump. A chunk that cannot be read is shown with its reason and
    also appended to `problems` (when given) as "TAG: reason"."""
    r = Reader(data)
    out = [f"{name}: {len(data)} bytes, bytecode version {r.version}, major version {r.major}", "chunks:"]
    for tag, off, clen in r.chunks:
        note = ""
        if tag not in KNOWN_TAGS:
            note = "  (unknown: the runner refuses to start a file with this chunk)"
        elif tag not in parse.PARSERS:
            note = "  (ignored by the runner)"
        out.append(f"  {tag} at {off - 8:#x}, {clen} bytes{note}")
    if chunks_only:
        return "\n".join(out) + "\n"
    for tag, off, clen in r.chunks:
        fn = parse.PARSERS.get(tag)
        if fn is None:
            continue
        try:
            recs = fn(r, off, clen) if clen else None
        except DataError as e:
            out.append(f"== {tag}")
            out.append(f"  error: {e}")
            if problems is not None:
                problems.append(f"{tag}: {e}")
            continue
        if isinstance(recs, list):
            out.append(f"== {tag}: {len(recs)} entries")
            for i, x in enumerate(recs):
                if x is None:
                    out.append(f"  [{i}] empty")
                elif isinstance(x, dict):
                    _lines(f"[{i}]", x, 1, out, flat_ok=True)
                else:
                    out.append(f"  [{i}] {_scalar(None, x)}")
        elif recs is None:
            out.append(f"== {tag}: empty")
        else:
            out.append(f"== {tag}")
            _lines(None, recs, 1, out)
    return "\n".join(out) + "\n"


def dump_file(path, chunks_only=False, problems=None):
    with open(path, "rb") as f:
        data = f.read()
    try:
        return dump_bytes(data, path, chunks_only, problems)
    except DataError as e:
        raise DataError(f"{path}: {e}") from None
