"""Checks the fixture CMake built at build time (zq_game_fixture): it must equal
a fresh build of its description, side files included. Run by the
"gamedata_fixture" CTest test, which names the file in ZQ_GAMEDATA_FIXTURE."""

import os
import unittest

from helpers import build, small_game


class BuiltFixture(unittest.TestCase):
    def test_fixture_matches_its_description(self):
        path = os.environ.get("ZQ_GAMEDATA_FIXTURE")
        if not path:
            self.skipTest("ZQ_GAMEDATA_FIXTURE is not set (run through CTest)")
        data, extra = build(small_game())
        with open(path, "rb") as f:
            self.assertEqual(f.read(), data)
        for name, blob in extra.items():
            with open(os.path.join(os.path.dirname(path), name), "rb") as f:
                self.assertEqual(f.read(), blob, name)


if __name__ == "__main__":
    unittest.main()
