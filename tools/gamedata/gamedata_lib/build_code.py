"""CODE, VARI, FUNC, SCPT, GLOB and TSEN.

Bytecode refers to variables and functions through chains: each occurrence is
an instruction whose following word holds the distance in bytes to the next
occurrence of the same name, and VARI/FUNC give the first occurrence's file
offset and the count. The description names occurrences instead
({"at": instruction offset, "variable": name}); this module orders them by
file position, writes the distances into the bytecode and the heads into
VARI/FUNC. Variable words keep their top 4 bits (top 3 in the old layout,
whose distance field is 29 bits); function words are replaced whole.
"""

import struct

from .assembler import Assembler, AsmError
from .binary import ChunkWriter
from .description import Obj, check_int
from .errors import DescriptionError

VAR_KINDS = {"instance": -1, "global": -5, "lookup": -6, "local": -7}


def _hex(text, where):
    if not isinstance(text, str):
        raise DescriptionError(where, "bytecode is hex text, e.g. \"00 00 00 C0\"")
    t = "".join(text.split())
    try:
        data = bytes.fromhex(t)
    except ValueError:
        raise DescriptionError(where, "bytecode is not valid hex text") from None
    if len(data) % 4:
        raise DescriptionError(where, f"bytecode length {len(data)} is not a multiple of 4 (instructions are words)")
    return data


class CodeEntry:
    pass


class Variable:
    pass


def parse(b):
    """Reads code entries, variables and functions; links the occurrences."""
    newer = b.newer_code
    code = []
    # Texts that assembled bytecode pushes come right after the description's
    # own `strings`, in order of first use, so their indices are known here.
    fixed = [s for s in b.root.d.get("strings", []) if isinstance(s, str)]
    b.code_strings = []

    def string_index(text):
        if text in fixed:
            return fixed.index(text)
        if text not in b.code_strings:
            b.code_strings.append(text)
        return len(fixed) + b.code_strings.index(text)

    asm_variables = []   # (name, kind) met in assembled code, in order
    for i, raw in enumerate(b.root.list("code")):
        o = Obj(raw, f"code[{i}]")
        c = CodeEntry()
        c.name = o.str("name")
        c.local_names = list(o.list("local_names"))
        for j, n in enumerate(c.local_names):
            if not isinstance(n, str):
                raise DescriptionError(f"{o.at('local_names')}[{j}]", "expected a name")
        asm_refs = []
        if o.has("asm"):
            if o.has("bytecode"):
                raise DescriptionError(o.where, "a code entry gives 'bytecode' or 'asm', not both")
            text = o.raw("asm")
            if not isinstance(text, (str, list)):
                raise DescriptionError(o.at("asm"), "asm is text or a list of lines")
            # The runner renumbers the opcodes of older bytecode as it loads
            # it, and that numbering has no form for several instructions
            # (push.l, push.g, push.b, push.i.e, popz).
            if not newer:
                raise DescriptionError(o.at("asm"), "asm writes the instruction numbering of bytecode version 15 "
                                       "and later; for an older version give the entry's 'bytecode' as hex")
            try:
                data, asm_refs = Assembler(string_index).assemble(text)
            except AsmError as e:
                raise DescriptionError(o.at("asm"), str(e)) from None
            c.bytecode = bytearray(data)
            for at, what, name, kind in asm_refs:
                if what == "variable":
                    if kind in ("local", "-7") and name not in c.local_names:
                        c.local_names.append(name)
                    asm_variables.append((name, kind))
        else:
            c.bytecode = bytearray(_hex(o.raw("bytecode", ""), o.at("bytecode")))
        c.locals = o.int("locals", len(c.local_names), 0, 0xFFFF)
        c.args = o.int("args", 0, 0, 0x1FFF)
        c.flags = o.int("flags", 0, 0, 7)
        c.refs = []
        seen = set()
        for j, rr in enumerate(o.list("refs")):
            ro = Obj(rr, f"{o.at('refs')}[{j}]")
            at = ro.int("at", lo=0)
            if at % 4 or at + 8 > len(c.bytecode):
                raise DescriptionError(ro.at("at"), f"offset {at} is not an instruction followed by a reference "
                                       f"word inside the {len(c.bytecode)}-byte bytecode")
            if at in seen:
                raise DescriptionError(ro.at("at"), f"offset {at} already holds a reference")
            seen.add(at)
            if ro.has("variable"):
                c.refs.append((at, "variable", ro.str("variable"), ro.raw("kind", None), ro.at("variable")))
            elif ro.has("function"):
                c.refs.append((at, "function", ro.str("function"), None, ro.at("function")))
            else:
                raise DescriptionError(ro.where, "a reference names a 'variable' or a 'function'")
            ro.done()
        for at, what, name, kind in asm_refs:
            if at in seen:
                raise DescriptionError(o.at("refs"), f"offset {at} already holds a reference of the asm text")
            seen.add(at)
            c.refs.append((at, what, name, kind, o.at("asm")))
        if not newer and (c.locals or c.args or c.flags or c.local_names):
            raise DescriptionError(o.where, "locals, args, flags and local_names need bytecode version 15 or later")
        o.done()
        code.append(c)
    b.code_entries = code

    vo = b.root.obj("variables", {})
    variables = []
    counters = {}
    for i, raw in enumerate(vo.list("entries")):
        o = Obj(raw, f"variables.entries[{i}]")
        v = Variable()
        v.name = o.str("name")
        kind = o.raw("kind", "instance")
        if isinstance(kind, str):
            if kind not in VAR_KINDS:
                raise DescriptionError(o.at("kind"), f"kind is one of {', '.join(VAR_KINDS)} or a number")
            kind = VAR_KINDS[kind]
        v.kind = check_int(kind, o.at("kind"))
        default_id = -6 if v.kind == -6 else counters.get(v.kind, 0)
        v.id = o.int("id", default_id)
        counters[v.kind] = counters.get(v.kind, 0) + 1
        v.occ = []
        o.done()
        variables.append(v)
    # Names used by assembled code and not listed get an entry of the kind
    # their scope implies. Locals are numbered over the whole game in order of
    # first use, and a code's locals count covers every slot it names.
    listed = list(variables)
    local_ids = {}
    for name, kind in asm_variables:
        k = VAR_KINDS.get(kind, kind) if isinstance(kind, str) and not kind.lstrip("-").isdigit() else int(kind)
        if any(v.name == name and v.kind == k for v in variables) or any(v.name == name for v in listed):
            continue
        if k == -7:
            slot = local_ids.setdefault(name, len(local_ids))
        v = Variable()
        v.name = name
        v.kind = k
        v.id = -6 if k == -6 else (slot if k == -7 else counters.get(k, 0))
        counters[k] = counters.get(k, 0) + 1
        v.occ = []
        variables.append(v)
    for c in code:
        used = [local_ids[n] for n in c.local_names if n in local_ids]
        if used:
            c.locals = max(c.locals, max(used) + 1)
    b.local_ids = local_ids
    b.variables = variables
    b.var_globals = vo.int("globals", counters.get(-5, 0), 0)
    b.var_instances = vo.int("instances", counters.get(-1, 0), 0)
    b.var_locals = vo.int("locals", max([c.locals for c in code] + [0]), 0)
    vo.done()

    functions = []
    for i, n in enumerate(b.root.list("functions")):
        if not isinstance(n, str) or not n:
            raise DescriptionError(f"functions[{i}]", "expected a function name")
        if any(f[0] == n for f in functions):
            raise DescriptionError(f"functions[{i}]", f"function '{n}' is listed twice")
        functions.append([n, []])
    b.functions = functions

    for ci, c in enumerate(code):
        for at, what, name, kind, where in sorted(c.refs):
            if what == "variable":
                matches = [v for v in variables if v.name == name]
                if kind is not None:
                    k = VAR_KINDS.get(kind, kind) if isinstance(kind, str) else kind
                    if isinstance(k, str) and k.lstrip("-").isdigit():
                        k = int(k)
                    if len(matches) > 1 or where.endswith(".asm"):
                        matches = [v for v in matches if v.kind == k] or (matches if len(matches) == 1 else [])
                if len(matches) != 1:
                    raise DescriptionError(where, f"variable '{name}' is " +
                                           ("not in variables.entries" if not matches else
                                            "listed with several kinds; add \"kind\" to the reference"))
                matches[0].occ.append((ci, at))
            else:
                f = [f for f in functions if f[0] == name]
                if not f and where.endswith(".asm"):
                    # A name that assembled code calls enters the list after the listed ones.
                    functions.append([name, []])
                    f = functions[-1:]
                if not f:
                    raise DescriptionError(where, f"function '{name}' is not in functions")
                f[0][1].append((ci, at))


def _code_symbol(ci):
    return ("CODE", "bytecode", ci)


def write_code(b):
    w = ChunkWriter("CODE")
    code = b.code_entries
    bc_pos = {}

    def entry(i, c):
        w.string(c.name)
        w.u32(len(c.bytecode))
        if b.newer_code:
            w.u32(c.locals | (c.args << 16) | (c.flags << 29))
            w.i32(8)            # bytecode follows this 20-byte record
            w.u32(0)            # no shared bytecode
        w.label(_code_symbol(i))
        bc_pos[i] = w.here()
        w.raw(bytes(c.bytecode))

    w.table(code, entry, ("CODE", "entry"))

    def link(occ, variable):
        for n, (ci, at) in enumerate(occ):
            pos = bc_pos[ci] + at + 4
            dist = 0
            if n + 1 < len(occ):
                nci, nat = occ[n + 1]
                dist = (bc_pos[nci] + nat) - (bc_pos[ci] + at)
            (old,) = struct.unpack_from("<I", w.data, pos)
            if variable:
                keep = 0xE0000000 if not b.newer_code else 0xF0000000
                w.patch_u32(pos, (old & keep) | (dist & ~keep & 0xFFFFFFFF))
            else:
                w.patch_u32(pos, dist)

    for v in b.variables:
        link(v.occ, True)
    for name, occ in b.functions:
        link(occ, False)
    return w


def _head(w, occ):
    w.u32(len(occ))
    if occ:
        ci, at = occ[0]
        w.ref(_code_symbol(ci), at)
    else:
        w.u32(0)


def write_vari(b):
    w = ChunkWriter("VARI")
    if b.newer_code:
        w.u32(b.var_globals)
        w.u32(b.var_instances)
        w.u32(b.var_locals)
        for v in b.variables:
            w.string(v.name)
            w.i32(v.kind)
            w.i32(v.id)
            _head(w, v.occ)
        w.raw(bytes(20))   # a zero name ends the list; also keeps the chunk at 32 bytes or more
    else:
        for v in b.variables:
            w.string(v.name)
            _head(w, v.occ)
        if b.variables:
            w.raw(bytes(20))   # as above: the runner ignores a chunk below 32 bytes
    return w


def write_func(b):
    w = ChunkWriter("FUNC")
    if b.newer_code:
        w.u32(len(b.functions))
    for name, occ in b.functions:
        w.string(name)
        _head(w, occ)
    if b.newer_code:
        with_locals = [c for c in b.code_entries if c.local_names]
        w.u32(len(with_locals))
        for c in with_locals:
            # The runner names local slot s by the s-th name of the list.
            names = list(c.local_names)
            if any(n in b.local_ids for n in names):
                names = [""] * c.locals
                for i, n in enumerate(c.local_names):
                    names[b.local_ids.get(n, i)] = n
            w.u32(len(names))
            w.string(c.name)
            for i, n in enumerate(names):
                w.u32(i)
                w.string(n)
    return w


def write_scpt(b):
    w = ChunkWriter("SCPT")
    items = b.root.list("scripts")

    def rec(i, raw):
        o = Obj(raw, f"scripts[{i}]")
        w.string(o.str("name"))
        w.u32(b.names["code"].resolve(o.raw("code"), o.at("code"), none_ok=False))
        o.done()

    w.table(items, rec, ("SCPT", "rec"))
    return w


def write_code_list(b, tag, key):
    w = ChunkWriter(tag)
    items = b.root.list(key)
    w.u32(len(items))
    for i, v in enumerate(items):
        w.u32(b.names["code"].resolve(v, f"{key}[{i}]", none_ok=False))
    return w
