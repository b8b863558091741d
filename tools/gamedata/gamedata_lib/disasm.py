"""`gamedata disasm`: every code entry's bytecode as assembler text."""

from . import parse
from .assembler import disassemble
from .errors import DataError
from .reader import Reader

KIND_NAMES = {-1: "instance", -5: "global", -6: "lookup", -7: "local"}


def entry_listings(data):
    """[(code entry record, listing text)] for every entry of a data file."""
    r = Reader(data)
    if r.chunk("CODE") is None:
        raise DataError("the file has no CODE chunk")
    chunks = {tag: (off, clen) for tag, off, clen in r.chunks}
    code = parse.code(r, *chunks["CODE"])
    strings = parse.strg(r, *chunks["STRG"]) if "STRG" in chunks else []
    at_name = {}
    if "VARI" in chunks:
        for v in parse.vari(r, *chunks["VARI"])["entries"]:
            kind = KIND_NAMES.get(v.get("kind"), str(v.get("kind"))) if "kind" in v else None
            for p in v["chain"]:
                at_name[p] = ("variable", v["name"], kind)
    if "FUNC" in chunks:
        for f in parse.func(r, *chunks["FUNC"])["functions"]:
            for p in f["chain"]:
                at_name[p] = ("function", f["name"], None)
    out = []
    for c in code:
        start = c["bytecode_at"]
        blob = r.bytes(start, c["length"])
        names = {p - start: n for p, n in at_name.items() if start <= p < start + c["length"]}
        out.append((c, disassemble(blob, names, strings)))
    return out


def disasm_file(path, code_name=None):
    with open(path, "rb") as f:
        data = f.read()
    lines = []
    found = False
    for c, text in entry_listings(data):
        if code_name is not None and c["name"] != code_name:
            continue
        found = True
        extra = "".join(f" {k}={c[k]}" for k in ("args", "locals", "flags", "shared_start") if c.get(k))
        lines.append(f"== {c['name']}{extra}\n{text}")
    if code_name is not None and not found:
        raise DataError(f"no code entry named {code_name!r}")
    return "".join(lines)
