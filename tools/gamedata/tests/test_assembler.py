"""Bytecode as text: assembling, the listing, and the round trip between them."""

import os
import struct
import unittest

from helpers import HERE, build

from gamedata_lib.assembler import Assembler, AsmError
from gamedata_lib.disasm import entry_listings
from gamedata_lib.errors import DescriptionError

VM_GAME = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(HERE))), "tests", "Code", "fixtures",
                       "vm_game.json")

ALL_FORMS = [
    "start:", "push.d 1.5", "push.f 0.25", "push.i -7", "push.l 1099511627776", "push.b true", "push.s \"a\\\"b\"",
    "push.e -3", "push.i.e 1000", "push.v self.$hp$", "push.v global.$g$[]", "push.v 3.$hp$", "push.v stack.$x$",
    "push.v arg.$#2$", "push.l.v $n$", "push.g.v $g$", "push.b.v $x$", "pushv.v", "conv.i.v", "conv.d.s",
    "add.i.d", "sub.v.v", "mul.s.d", "div.l.i", "rem.d.d", "mod.i.i", "and.b.b", "or.l.l", "xor.i.l",
    "neg.d.d", "not.b.b", "shl.i.i", "shr.d.i imm=0x8000", "set.d.d eq", "set.v.v gt", "set.i.i 9",
    "pop.v.i self.$hp$", "pop.v.v local.$n$", "pop.i.v other.$hp$ bits=0xb", "pop.e.v 0x102", "popv.v.v",
    "dup.v 2", "dup.v imm=0x0121", "call.i helper(argc=2)", "call.i #12(argc=1)", "call.v argc=3", "ret.v",
    "exit.i", "popz.s", "b start", "bt end", "bf +1", "pushenv end", "pushenv.v end", "popenv start",
    "popenv break", "break 0xffff", "break", ".word 0x12345678", "end:",
]


def _desc(code):
    return {"header": {"game_name": "Asm"}, "functions": ["helper"], "code": code}


class Assembling(unittest.TestCase):
    def test_every_form_round_trips_through_the_listing(self):
        data, _ = build(_desc([{"name": "all", "asm": ALL_FORMS}]))
        (entry, listing), = entry_listings(data)
        self.assertNotIn(".word 0x", listing.replace(".word 0x12345678", ""), listing)
        original = data[entry["bytecode_at"]:entry["bytecode_at"] + entry["length"]]
        again, _ = build(_desc([{"name": "all", "asm": listing}]))
        (entry2, _), = entry_listings(again)
        self.assertEqual(original, again[entry2["bytecode_at"]:entry2["bytecode_at"] + entry2["length"]])

    def test_the_machine_fixture_round_trips(self):
        import json
        with open(VM_GAME, encoding="utf-8") as f:
            desc = json.load(f)
        data, _ = build(desc)
        listings = entry_listings(data)
        desc["code"] = [{"name": e["name"], "asm": text} for e, text in listings]
        again, _ = build(desc)
        for (a, _), (b, _) in zip(listings, entry_listings(again)):
            self.assertEqual(data[a["bytecode_at"]:a["bytecode_at"] + a["length"]],
                             again[b["bytecode_at"]:b["bytecode_at"] + b["length"]], a["name"])

    def test_any_bytes_round_trip(self):
        import random
        from gamedata_lib.assembler import disassemble
        rng = random.Random(19)
        opcodes = [0x05, 0x07, 0x0C, 0x15, 0x45, 0x80, 0x84, 0x86, 0x99, 0xD9, 0x9C, 0x9D, 0x9E, 0xB6, 0xB7, 0xB8,
                   0xBA, 0xBB, 0xC0, 0xC1, 0xC2, 0xC3, 0xFF, 0x00, 0x3F, 0xE7]
        for trial in range(200):
            words = [rng.choice(opcodes) << 24 | rng.getrandbits(24) if k % 2 == 0 else rng.getrandbits(32)
                     for k in range(rng.randrange(1, 24))]
            blob = struct.pack(f"<{len(words)}I", *words)
            text = disassemble(blob, {}, ["s0", "s1"])
            again, _ = Assembler(["s0", "s1"].index).assemble(text)
            self.assertEqual(blob, again, text)

    def test_words(self):
        strings = ["zero", "one"]
        cases = [
            ("push.i.e -2", [0x840FFFFE]),
            ("push.i 5", [0xC0020000, 5]),
            ("push.s \"one\"", [0xC0060000, 1]),
            ("add.i.d", [0x0C020000]),
            ("set.d.d lt", [0x15000100]),
            ("pop.v.i local.$n$", [0x4525FFF9, 0xA0000000]),
            ("pop.e.v 0x102", [0x455F0102]),
            ("push.v global.$g$[]", [0xC005FFFB, 0x20000000]),
            ("push.v stack.$x$", [0xC0050000, 0x80000000]),
            ("call.i #7(argc=2)", [0xD9020002, 7]),
            ("dup.v 2", [0x86050002]),
            ("popenv break", [0xBBF00000]),
            ("break 0xffff", [0xFFFFFFFF]),
        ]
        for text, words in cases:
            with self.subTest(text):
                data, _ = Assembler(strings.index).assemble(text)
                self.assertEqual(words, list(struct.unpack(f"<{len(data) // 4}I", data)))

    def test_text_escapes_build_the_characters_they_name(self):
        cases = [(r'"a\nb"', "a\nb"), (r'"\t\r\0"', "\t\r\0"), (r'"\"\\"', '"\\'),
                 (r'"\u000bx"', "\x0bx"), (r'"\u00e9\u20AC"', "\u00e9\u20ac")]
        for operand, text in cases:
            with self.subTest(operand):
                seen = []
                Assembler(lambda s: seen.append(s) or 0).assemble("push.s " + operand)
                self.assertEqual([text], seen)

    def test_branches_count_words_from_the_branch(self):
        data, _ = Assembler(lambda s: 0).assemble(["top:", "push.i 1", "b top", "bf end", "end:"])
        words = struct.unpack("<4I", data)
        self.assertEqual(0xB6000000 | (-2 & 0x7FFFFF), words[2])
        self.assertEqual(0xB8000001, words[3])

    def test_mistakes_name_the_line(self):
        cases = [
            ("frob.i", "line 1: unknown instruction 'frob.i'"),
            ("add.i", "line 1: 'add' takes two type suffixes"),
            ("b nowhere", "line 1: unknown label 'nowhere'"),
            ("x:\nx:", "line 2: label 'x' defined twice"),
            ("push.s text", "line 1: a string operand is"),
            ("set.i.i about", "line 1: set takes a comparison"),
            ("call.i f", "line 1: call takes name(argc=N)"),
            ("push.v self.x", "line 1: a variable is [scope.]$name$"),
            ('push.s "a\\qb"', "line 1: unknown escape '\\q'"),
            ('push.s "\\u00g1"', "line 1: '\\u' takes four hexadecimal digits"),
            ('push.s "\\u0b"', "line 1: '\\u' takes four hexadecimal digits"),
        ]
        for text, message in cases:
            with self.subTest(text):
                with self.assertRaises(AsmError) as e:
                    Assembler(lambda s: 0).assemble(text)
                self.assertIn(message, str(e.exception))

    def test_built_in_variables_need_the_lookup_kind_on_instances(self):
        """self.$x$ would be a variable of the game's own, never the instance's position."""
        refused = ["push.v self.$x$", "push.v $image_index$", "pop.v.v other.$speed$", "push.v all.$y$",
                   "pop.v.i 100001.$depth$", "push.v 3.$visible$[]"]
        for text in refused:
            with self.subTest(text):
                with self.assertRaises(AsmError) as e:
                    Assembler(lambda s: 0).assemble(text)
                name = text.split("$")[1]
                self.assertIn(f"line 1: '{name}' is a built-in variable of the runner: write builtin.${name}$",
                              str(e.exception))
        allowed = {"builtin.$x$": "lookup", "self.$x:lookup$": "lookup", "other.$x:lookup$": "lookup",
                   "self.$x:instance$": "instance", "self.$hp$": "instance", "local.$x$": "local",
                   "global.$x$": "global", "stack.$x$": "instance", "stackobj.$x$": "instance"}
        for variable, kind in allowed.items():
            with self.subTest(variable):
                _, refs = Assembler(lambda s: 0).assemble(f"push.v {variable}")
                self.assertEqual([(0, "variable", "x" if "$x" in variable else "hp", kind)], refs)

    def test_called_names_enter_the_function_list(self):
        from gamedata_lib.parse import parse_all
        from gamedata_lib.reader import Reader
        desc = _desc([{"name": "calls", "asm": ["call.i show_debug_message(argc=0)", "call.i helper(argc=0)",
                                                "call.i show_debug_message(argc=0)", "popz.v"]}])
        data, _ = build(desc)
        functions = parse_all(Reader(data))["FUNC"]["functions"]
        self.assertEqual(["helper", "show_debug_message"], [f["name"] for f in functions])
        self.assertEqual([1, 2], [len(f["chain"]) for f in functions])

    def test_description_errors_are_located(self):
        with self.assertRaises(DescriptionError) as e:
            build(_desc([{"name": "bad", "asm": ["push.i 1", "oops"]}]))
        self.assertIn("code[0].asm: line 2: unknown instruction 'oops'", str(e.exception))
        with self.assertRaises(DescriptionError) as e:
            build(_desc([{"name": "both", "asm": "ret.v", "bytecode": "00000000"}]))
        self.assertIn("a code entry gives 'bytecode' or 'asm', not both", str(e.exception))


if __name__ == "__main__":
    unittest.main()
