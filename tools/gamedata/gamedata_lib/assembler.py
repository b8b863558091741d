"""Bytecode as text: the assembler behind a code entry's `asm`, and the
disassembler behind `gamedata disasm`.

One instruction a line, in the mnemonic and type-suffix form of the runner's
listing (`push.i 1000`, `add.i.d`, `pop.v.i self.$x$`, `call.i f(argc=1)`),
labels for branch targets, `$name$` for variables and "text" for strings.
The disassembler writes exactly what the assembler reads, and checks each
line by assembling it again: an instruction the text form cannot carry
(stray bits, an unknown opcode) is written as `.word` lines instead, so
assembling a listing always gives the same bytes back.

Variable and function operands become reference-chain occurrences (see
build_code): the word after the instruction keeps its top four bits (the
reference's flags) and the builder fills the rest. `$#N$` and `#N` are raw
ids that need no chain.
"""

import os
import re
import struct

# Opcode bytes by mnemonic, and the form of each.
TWO_TYPE = {"popv": 0x05, "conv": 0x07, "mul": 0x08, "div": 0x09, "rem": 0x0A, "mod": 0x0B, "add": 0x0C,
            "sub": 0x0D, "and": 0x0E, "or": 0x0F, "xor": 0x10, "neg": 0x11, "not": 0x12, "shl": 0x13,
            "shr": 0x14, "set": 0x15, "pop": 0x45}
ONE_TYPE = {"pushv": 0x80, "push.i": 0x84, "dup": 0x86, "ret": 0x9C, "exit": 0x9D, "popz": 0x9E,
            "push": 0xC0, "push.l": 0xC1, "push.g": 0xC2, "push.b": 0xC3}
BRANCH = {"b": 0xB6, "bt": 0xB7, "bf": 0xB8, "pushenv": 0xBA, "popenv": 0xBB}
MNEMONIC = {v: k for k, v in list(TWO_TYPE.items()) + list(ONE_TYPE.items()) + list(BRANCH.items())}
MNEMONIC[0x99] = MNEMONIC[0xD9] = "call"
MNEMONIC[0xFF] = "break"

SUFFIXES = {".d": 0, ".f": 1, ".i": 2, ".l": 3, ".b": 4, ".v": 5, ".s": 6, ".ds": 7, ".~": 8, ".u": 9, ".e": 15}
SUFFIX_OF = {v: k for k, v in SUFFIXES.items()}
OPERAND_SIZE = [8, 4, 4, 8, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0]

COMPARE = {"lt": 1, "le": 2, "eq": 3, "ne": 4, "ge": 5, "gt": 6}
COMPARE_NAME = {v: k for k, v in COMPARE.items()}

SCOPES = {"self": -1, "other": -2, "all": -3, "noone": -4, "global": -5, "builtin": -6, "local": -7,
          "localorself": -8, "stackobj": -9, "container": -10, "scopes": -11, "closure": -12, "arg": -13,
          "none": -14}
SCOPE_NAME = {v: k for k, v in SCOPES.items()}
# The VARI kind a reference's name is entered with, by scope.
KIND_BY_SCOPE = {-5: "global", -7: "local", -12: "local", -6: "lookup", -11: "global"}

# Scopes that reach an instance's variables: there a name of the runner's own
# (x, speed, image_index ...) is a built-in only when entered with the lookup
# kind, and as an instance variable it is a different, unset variable.
INSTANCE_SCOPES = {"self", "other", "all"}


def _load_builtin_names():
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "builtin_variables.txt")
    with open(path, encoding="utf-8") as f:
        return frozenset(line.strip() for line in f if line.strip() and not line.startswith("#"))


BUILTIN_VARIABLES = _load_builtin_names()

REF_NO_INDEX = 1 << 31
REF_IMMEDIATE = 1 << 29


class AsmError(Exception):
    pass


def _int(text, what):
    try:
        return int(text, 0)
    except ValueError:
        raise AsmError(f"{what} '{text}' is not a number") from None


def _split_mnemonic(token):
    """'push.i.e' -> ('push.i', [15]); longest mnemonic first."""
    for m in sorted(list(TWO_TYPE) + list(ONE_TYPE) + list(BRANCH) + ["call", "break"], key=len, reverse=True):
        if token == m or token.startswith(m + "."):
            rest = token[len(m):]
            types = []
            while rest:
                for s in sorted(SUFFIXES, key=len, reverse=True):
                    if rest.startswith(s) and (len(rest) == len(s) or rest[len(s)] == "."):
                        types.append(SUFFIXES[s])
                        rest = rest[len(s):]
                        break
                else:
                    break
            if rest:
                continue
            if m in ("push.i", "push.l", "push.b") and not types:
                # "push.i 5" is the int32 push, as the listing writes it.
                return "push", [SUFFIXES[m[4:]]]
            return m, types
    raise AsmError(f"unknown instruction '{token}'")


_STRING = re.compile(r'"((?:[^"\\]|\\.)*)"')


_ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "\\": "\\", '"': '"', "0": "\0"}


def _unquote(body):
    out = []
    i = 0
    while i < len(body):
        c = body[i]
        if c == "\\" and i + 1 < len(body):
            n = body[i + 1]
            if n == "u":
                digits = body[i + 2:i + 6]
                if len(digits) != 4 or not all(d in "0123456789abcdefABCDEF" for d in digits):
                    raise AsmError(f"'\\u' takes four hexadecimal digits in text \"{body}\"")
                out.append(chr(int(digits, 16)))
                i += 6
                continue
            if n not in _ESCAPES:
                # A backslash the text format does not know is refused: dropping it would build
                # another text than the one written, and nothing would say so.
                raise AsmError(f"unknown escape '\\{n}' in text \"{body}\"")
            out.append(_ESCAPES[n])
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def quote(text):
    return '"' + (text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n").replace("\t", "\\t")
                  .replace("\r", "\\r")) + '"'


_VAR = re.compile(r"^(?:(?P<scope>[a-z]+|-?\d+|stack)\.)?\$(?P<name>[^$]+)\$(?P<index>\[\])?$")


class Assembler:
    """Assembles one code entry. `string_index(text)` gives a text's STRG index."""

    def __init__(self, string_index):
        self.string_index = string_index

    def assemble(self, text):
        """Returns (bytes, refs) with refs = [(offset, 'variable'|'function', name, vari kind or None)]."""
        lines = text.split("\n") if isinstance(text, str) else list(text)
        items = []   # (line number, label or None, tokens)
        for n, raw in enumerate(lines, 1):
            if not isinstance(raw, str):
                raise AsmError(f"line {n}: expected text")
            line = _strip_comment(raw).strip()
            while True:
                m = re.match(r"^([A-Za-z_][\w]*):\s*(.*)$", line)
                if not m:
                    break
                items.append((n, m.group(1), None))
                line = m.group(2)
            if line:
                items.append((n, None, line))
        # First pass: sizes and label offsets.
        labels = {}
        at = 0
        sized = []
        for n, label, line in items:
            if label is not None:
                if label in labels:
                    raise AsmError(f"line {n}: label '{label}' defined twice")
                labels[label] = at
                continue
            try:
                size = self._size(line)
            except AsmError as e:
                raise AsmError(f"line {n}: {e}") from None
            sized.append((n, line, at))
            at += size
        out = bytearray()
        refs = []
        for n, line, at in sized:
            try:
                data, ref = self._encode(line, at, labels)
            except AsmError as e:
                raise AsmError(f"line {n}: {e}") from None
            assert len(data) == self._size(line)
            if ref is not None:
                refs.append((at,) + ref)
            out += data
        return bytes(out), refs

    # ---- one instruction ----------------------------------------------------

    def _size(self, line):
        head, _, rest = line.partition(" ")
        if head == ".word":
            return 4 * len(rest.split())
        m, types = _split_mnemonic(head)
        op = self._opcode(m, rest)
        if m == "break":
            return 4
        if op & 0x40 and types:
            return 4 + OPERAND_SIZE[types[0]]
        if op & 0x40 and not types:
            raise AsmError(f"'{m}' needs a type suffix")
        return 4

    def _opcode(self, m, rest):
        if m == "call":
            return 0x99 if rest.strip().startswith("argc=") or not rest.strip() else 0xD9
        if m == "break":
            return 0xFF
        return TWO_TYPE.get(m, ONE_TYPE.get(m, BRANCH.get(m)))

    def _encode(self, line, at, labels):
        head, _, rest = line.partition(" ")
        rest = rest.strip()
        if head == ".word":
            return b"".join(struct.pack("<I", _int(w, "word") & 0xFFFFFFFF) for w in rest.split()), None
        m, types = _split_mnemonic(head)
        op = self._opcode(m, rest)
        rest, bits_override = _take_option(rest, "bits")
        rest, imm_override = _take_option(rest, "imm")
        word = op << 24
        operand = b""
        ref = None
        t1 = types[0] if types else 0
        if m in BRANCH:
            if types:
                if m == "pushenv" and types == [5]:
                    word |= 1 << 23
                else:
                    raise AsmError(f"'{m}' takes no type suffix (pushenv.v for a value target)")
            if m == "popenv" and rest == "break":
                word |= 0xF00000
            else:
                target = self._target(rest, at, labels)
                word |= target & 0x7FFFFF
        elif m == "break":
            word |= 0xFF0000 | (_int(rest, "immediate") & 0xFFFF if rest else 0)
        elif m in TWO_TYPE:
            if len(types) != 2:
                raise AsmError(f"'{m}' takes two type suffixes, e.g. {m}.i.d")
            word |= types[1] << 20 | types[0] << 16
            if m == "set":
                if rest not in COMPARE and not re.match(r"^\d+$", rest):
                    raise AsmError("set takes a comparison: lt, le, eq, ne, ge, gt or a number")
                word |= (COMPARE.get(rest) or _int(rest, "comparison") & 0xFF) << 8
            elif op & 0x40 and types[0] != 15:
                imm, operand, ref = self._variable(rest, types[0], m, bits_override)
                word |= imm & 0xFFFF
            elif m == "pop" or m == "popv":
                if types[0] == 15:
                    word |= _int(rest, "immediate") & 0xFFFF if rest else 0
                elif rest:
                    raise AsmError("popv has no operand")
            elif rest:
                raise AsmError(f"'{m}' has no operand (use imm=0x... for the low bits)")
        else:
            if len(types) != 1:
                raise AsmError(f"'{m}' takes one type suffix, e.g. {m}.v")
            word |= 1 << 31 | types[0] << 16
            if m == "call":
                word |= 0x40 << 24 if op == 0xD9 else 0
                word, operand, ref = self._call(rest, word, t1, op)
            elif op & 0x40:
                if m == "push" and t1 == 2 and rest.startswith("@"):
                    # A label's byte offset as a number (try blocks take their handlers' offsets).
                    if rest[1:] not in labels:
                        raise AsmError(f"unknown label '{rest[1:]}'")
                    rest = str(labels[rest[1:]])
                imm, operand, ref = self._push_operand(m, t1, rest, bits_override)
                word |= imm & 0xFFFF
            elif m == "push.i" or m == "dup" or m in ("ret", "exit", "popz", "pushv"):
                if rest:
                    word |= _int(rest, "immediate") & 0xFFFF
        if imm_override is not None:
            word = (word & ~0xFFFF) | (imm_override & 0xFFFF)
        return struct.pack("<I", word & 0xFFFFFFFF) + operand, ref

    def _target(self, text, at, labels):
        if re.match(r"^[+-]\d+$", text):
            return int(text)
        if text not in labels:
            raise AsmError(f"unknown label '{text}'")
        delta = labels[text] - at
        return delta // 4

    def _call(self, rest, word, t1, op):
        if op == 0x99:
            argc = _int(rest[5:], "argument count") if rest.startswith("argc=") else 0
            return word | argc & 0xFFFF, b"", None
        m = re.match(r"^(#?-?[\w@$]+)\(argc=(\d+)\)$", rest)
        if not m:
            raise AsmError("call takes name(argc=N)")
        word |= int(m.group(2)) & 0xFFFF
        name = m.group(1)
        if t1 != 2:
            raise AsmError("a call with a function operand is call.i")
        if name.startswith("#"):
            return word, struct.pack("<i", _int(name[1:], "function index")), None
        return word, b"\0\0\0\0", ("function", name, None)

    def _push_operand(self, m, t, rest, bits):
        if m in ("push.l", "push.g", "push.b") or t == 5:
            default = {"push.l": "local", "push.g": "global", "push.b": "builtin"}.get(m)
            return self._variable(rest, t, m, bits, default)
        if t == 0:
            return 0, struct.pack("<d", float(rest)), None
        if t == 1:
            return 0, struct.pack("<f", float(rest)), None
        if t == 2:
            return 0, struct.pack("<i", _int(rest, "int32") if not rest.startswith("0x") else
                                  struct.unpack("<i", struct.pack("<I", int(rest, 16)))[0]), None
        if t == 3:
            return 0, struct.pack("<q", _int(rest, "int64")), None
        if t == 4:
            v = {"true": 1, "false": 0}.get(rest)
            return 0, struct.pack("<I", v if v is not None else _int(rest, "bool") & 0xFFFFFFFF), None
        if t in (6, 7):
            if t == 7 or rest.startswith("#"):
                return 0, struct.pack("<I", _int(rest.lstrip("#"), "string index")), None
            s = _STRING.fullmatch(rest)
            if not s:
                raise AsmError('a string operand is "text" (or #N for a table index)')
            return 0, struct.pack("<I", self.string_index(_unquote(s.group(1)))), None
        if t == 15:
            return (_int(rest, "immediate") if rest else 0), b"", None
        return 0, b"", None

    def _variable(self, text, t, m, bits, default_scope=None):
        if t != 5 and not (m == "pop" and t == 2):
            if m == "pop":
                raise AsmError("pop takes a variable (pop.v.<type> or pop.i.<type>)")
        v = _VAR.match(text)
        if not v:
            raise AsmError("a variable is [scope.]$name$ with [] for an index on the stack")
        scope = v.group("scope") or default_scope or "self"
        ref = REF_NO_INDEX if not v.group("index") else 0
        if scope == "stack":
            imm = 0
        elif scope in SCOPES:
            imm = SCOPES[scope]
            ref |= REF_IMMEDIATE
        else:
            imm = _int(scope, "scope")
            if imm >= 100000 and imm - 100000 <= 0xFFFF and imm > 0x7FFF:
                imm -= 100000
                ref |= 1 << 30
            ref |= REF_IMMEDIATE
        if bits is not None:
            ref = (bits & 0xF) << 28
        name = v.group("name")
        if name.startswith("#"):
            vid = _int(name[1:], "variable id")
            return imm, struct.pack("<I", ref | (vid & 0x0FFFFFFF)), None
        kind = None
        if ":" in name:
            name, kind = name.split(":", 1)
        else:
            kind = KIND_BY_SCOPE.get(SCOPES.get(scope, -1) if m not in ("push.l", "push.g", "push.b") else
                                     {"push.l": -7, "push.g": -5, "push.b": -6}[m], "instance")
            if kind == "instance" and name in BUILTIN_VARIABLES and (
                    scope in INSTANCE_SCOPES or re.fullmatch(r"-?\d+", scope)):
                raise AsmError(f"'{name}' is a built-in variable of the runner: write builtin.${name}$ for "
                               f"self's, {scope}.${name}:lookup$ for this scope's, or {scope}.${name}:instance$ "
                               f"for a variable of the game's own that bears the name")
        return imm, struct.pack("<I", ref), ("variable", name, kind)


def _strip_comment(line):
    out = []
    quoted = False
    i = 0
    while i < len(line):
        c = line[i]
        if quoted and c == "\\":
            out.append(line[i:i + 2])
            i += 2
            continue
        if c == '"':
            quoted = not quoted
        if c == ";" and not quoted:
            break
        out.append(c)
        i += 1
    return "".join(out)


def _take_option(rest, key):
    m = re.search(r"(?:^|\s)" + key + r"=(0x[0-9A-Fa-f]+|\d+)\s*$", rest)
    if not m:
        return rest, None
    return rest[:m.start()].strip(), int(m.group(1), 0)


# ---- the disassembler ----------------------------------------------------------


def disassemble(code, names, strings):
    """Text of a bytecode block. names: {offset: ('variable'|'function', name, vari kind)} for the
    instructions whose operand is a chain occurrence; strings: the STRG texts by index."""
    index = {s: i for i, s in reversed(list(enumerate(strings)))}
    asm = Assembler(lambda s: index[s] if s in index else -1)
    # Walk once for the branch targets, which become labels.
    starts = []
    at = 0
    while at + 4 <= len(code):
        (w,) = struct.unpack_from("<I", code, at)
        size = 4 + (OPERAND_SIZE[(w >> 16) & 0xF] if w & (1 << 30) else 0)
        if at + size > len(code):
            break
        starts.append((at, w, size))
        at += size
    tail = at
    targets = {}
    for at, w, _ in starts:
        op = w >> 24
        if op in (0xB6, 0xB7, 0xB8, 0xBA) or (op == 0xBB and (w >> 16) & 0xFF != 0xF0):
            off = w & 0x7FFFFF
            if off & 0x400000:
                off -= 0x800000
            t = at + off * 4
            if any(s == t for s, _, _ in starts) or t == tail:
                targets.setdefault(t, f"L{t:04x}")
    labels = dict((v, k) for k, v in targets.items())
    lines = []
    for at, w, size in starts:
        if at in targets:
            lines.append(f"{targets[at]}:")
        raw = code[at:at + size]
        try:
            text = _instruction_text(at, w, raw, names.get(at), strings, targets)
        except (struct.error, ValueError, IndexError):
            text = None
        ok = False
        if text is not None:
            try:
                data, _ = asm._encode(text, at, labels) if asm._size(text) == size else (None, None)
                ok = data is not None and _same(data, raw, names.get(at))
            except (AsmError, KeyError, ValueError, struct.error):
                ok = False
        lines.append("  " + (text if ok else ".word " + " ".join(
            f"0x{x:08x}" for x in struct.unpack_from(f"<{size // 4}I", raw))))
    if tail in targets:
        lines.append(f"{targets[tail]}:")
    rest = code[tail:]
    if rest:
        lines.append("  .word " + " ".join(f"0x{x:08x}" for x in struct.unpack_from(f"<{len(rest) // 4}I", rest)))
    return "\n".join(lines) + "\n"


def _same(data, raw, name):
    if name is None:
        return data == raw
    if name[0] == "function":
        return data[:4] == raw[:4]
    # A variable's chain word: only its flag bits are the instruction's own.
    return data[:4] == raw[:4] and (data[7] & 0xF0) == (raw[7] & 0xF0)


def _instruction_text(at, w, raw, name, strings, targets):
    op = w >> 24
    m = MNEMONIC.get(op)
    if m is None:
        return None
    t1, t2 = (w >> 16) & 0xF, (w >> 20) & 0xF
    imm = w & 0xFFFF
    if m in BRANCH:
        if op == 0xBB and (w >> 16) & 0xFF == 0xF0:
            return "popenv break" + (f" imm=0x{imm:04x}" if imm else "")
        off = w & 0x7FFFFF
        if off & 0x400000:
            off -= 0x800000
        t = at + off * 4
        head = "pushenv.v" if op == 0xBA and w & (1 << 23) else m
        return f"{head} {targets.get(t, f'{off:+d}')}"
    if m == "break":
        return f"break {imm:#06x}" if imm else "break"
    if op in TWO_TYPE.values():
        head = f"{m}{SUFFIX_OF.get(t1, '?')}{SUFFIX_OF.get(t2, '?')}"
        if "?" in head:
            return None
        if m == "set":
            k = (w >> 8) & 0xFF
            return f"{head} {COMPARE_NAME.get(k, str(k))}" + (f" imm=0x{imm:04x}" if imm & 0xFF else "")
        if op & 0x40 and t1 != 15:
            return f"{head} {_var_text(w, raw, name)}"
        if t1 == 15 and m in ("pop", "popv"):
            return f"{head} {imm:#x}"
        return head + (f" imm=0x{imm:04x}" if imm else "")
    head = f"{m}{SUFFIX_OF.get(t1, '?')}"
    if "?" in head:
        return None
    if m == "call":
        if op == 0x99:
            return f"{head} argc={imm}"
        (f,) = struct.unpack_from("<i", raw, 4)
        fname = name[1] if name else f"#{f}"
        return f"{head} {fname}(argc={imm})"
    if op & 0x40:
        if m in ("push.l", "push.g", "push.b") or t1 == 5:
            return f"{head} {_var_text(w, raw, name)}"
        body = raw[4:]
        if t1 == 0:
            return f"{head} {struct.unpack('<d', body)[0]!r}"
        if t1 == 1:
            return f"{head} {struct.unpack('<f', body)[0]!r}"
        if t1 in (2, 3):
            return f"{head} {struct.unpack('<i' if t1 == 2 else '<q', body)[0]}" + (
                f" imm=0x{imm:04x}" if imm else "")
        if t1 == 4:
            (b,) = struct.unpack("<I", body)
            return f"{head} {'true' if b == 1 else 'false' if b == 0 else b}" + (f" imm=0x{imm:04x}" if imm else "")
        if t1 == 6:
            (i,) = struct.unpack("<I", body)
            text = strings[i] if i < len(strings) and strings.index(strings[i]) == i else None
            return f"{head} {quote(text) if text is not None else f'#{i}'}" + (f" imm=0x{imm:04x}" if imm else "")
        if t1 == 7:
            return f"{head} {struct.unpack('<I', body)[0]}"
        if t1 == 15:
            return f"{head} {struct.unpack('<h', struct.pack('<H', imm))[0]}"
        return head + (f" imm=0x{imm:04x}" if imm else "")
    return head + (f" {imm}" if imm else "")


def _var_text(w, raw, name):
    (ref,) = struct.unpack_from("<I", raw, 4)
    imm = struct.unpack("<h", struct.pack("<H", w & 0xFFFF))[0]
    if ref & REF_IMMEDIATE:
        scope = SCOPE_NAME.get(imm, str(imm))
        if ref & (1 << 30):
            scope = str((w & 0xFFFF) + 100000)
    else:
        scope = "stack"
    body = f"${name[1]}:{name[2]}$" if name else f"$#{ref & 0x0FFFFFFF}$"
    text = f"{scope}.{body}" + ("" if ref & REF_NO_INDEX else "[]")
    extra = ""
    if scope == "stack" and imm:
        extra += f" imm=0x{w & 0xFFFF:04x}"
    if ref & (1 << 28):
        extra += f" bits=0x{ref >> 28:x}"
    return text + extra
