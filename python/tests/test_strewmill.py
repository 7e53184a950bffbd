"""The Python module against the tool's own files for a small sample world.

Run with PYTHONPATH set to the module's build directory and STREWMILL_TEST_BAKE to a directory
holding world/ (the archives) and ace-compat/, strict/ (the tool's output for every landblock of
that world), as tests/sample_bake.sh writes it.
"""

import concurrent.futures
import os
import pathlib
import re
import struct
import unittest

import strewmill

BAKE_DIR = pathlib.Path(os.environ.get("STREWMILL_TEST_BAKE", ""))
WORLD = BAKE_DIR / "world"
MODES = ("ace-compat", "strict")
ABSENT = 0x0101  # outside the world: no terrain record
FLOAT_FIELDS = ("x", "y", "z", "qw", "qx", "qy", "qz", "scale")
INT_FIELDS = ("source_cell_x", "source_cell_y", "source_obj_idx")
FIELD = re.compile(r'"(\w+)":("?[^,"}]*"?)')


def tool_files(mode):
    """{landblock: bytes of the tool's JSON-lines file} for one mode."""
    files = sorted((BAKE_DIR / mode).glob("0x*.scenery.jsonl"))
    return {int(f.name[2:6], 16): f.read_bytes() for f in files}


def six_decimals(value):
    """The tool's text of a float: %.6f of the exact value, a zero of either sign as 0.000000."""
    return "0.000000" if value == 0 else "%.6f" % value


def f32_bits(value):
    return struct.pack("<f", value)


@unittest.skipUnless(os.environ.get("STREWMILL_TEST_BAKE"), "STREWMILL_TEST_BAKE is not set")
class BakeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.baker = strewmill.Baker(WORLD)
        cls.expected = {mode: tool_files(mode) for mode in MODES}
        assert all(cls.expected[mode] for mode in MODES), "the sample bake holds no files"

    def test_jsonl_is_the_tools_file(self):
        for mode in MODES:
            for lb, data in self.expected[mode].items():
                with self.subTest(mode=mode, landblock=hex(lb)):
                    self.assertEqual(strewmill.jsonl(self.baker.bake(lb, mode)), data)
        # The modes differ somewhere in this world, so the mode argument is not ignored.
        self.assertNotEqual(self.expected["ace-compat"], self.expected["strict"])

    def test_mode_spellings_and_default(self):
        lb, data = next(iter(self.expected["ace-compat"].items()))
        self.assertEqual(strewmill.jsonl(self.baker.bake(lb)), data)
        for spelling in ("ace-compat", "ace_compat", "acecompat"):
            self.assertEqual(strewmill.jsonl(self.baker.bake(lb, mode=spelling)), data)

    def test_fields_are_the_exact_single_precision_values(self):
        for mode in MODES:
            for lb, data in self.expected[mode].items():
                placements = self.baker.bake(lb, mode)
                lines = data.decode().splitlines()
                self.assertEqual(len(placements), len(lines))
                for p, line in zip(placements, lines):
                    text = dict(FIELD.findall(line))
                    with self.subTest(mode=mode, landblock=hex(lb), line=line):
                        self.assertEqual(text["obj_id"], '"0x%08X"' % p.obj_id)
                        self.assertIsInstance(p.obj_id, int)
                        for name in FLOAT_FIELDS:
                            value = getattr(p, name)
                            self.assertIsInstance(value, float)
                            # Round-trips through single precision unchanged: no widening error.
                            self.assertEqual(struct.unpack("<f", f32_bits(value))[0], value)
                            self.assertEqual(text[name], six_decimals(value))
                        for name in INT_FIELDS:
                            self.assertIsInstance(getattr(p, name), int)
                            self.assertEqual(text[name], str(getattr(p, name)))

    def test_bake_array_holds_the_same_bits(self):
        import numpy  # noqa: F401  (the module imports it on demand)

        lb = max(self.expected["strict"], key=lambda k: len(self.expected["strict"][k]))
        placements = self.baker.bake(lb, "strict")
        table = self.baker.bake_array(lb, "strict")
        self.assertEqual(table.dtype.names, ("obj_id",) + FLOAT_FIELDS + INT_FIELDS)
        for name in table.dtype.names:
            self.assertEqual(table.dtype[name].str, "<f4" if name in FLOAT_FIELDS else "<u4")
        self.assertEqual(len(table), len(placements))
        for row, p in zip(table, placements):
            for name in FLOAT_FIELDS:
                self.assertEqual(row[name].tobytes(), f32_bits(getattr(p, name)))
            for name in ("obj_id",) + INT_FIELDS:
                self.assertEqual(int(row[name]), getattr(p, name))

    def test_absent_terrain_is_none(self):
        self.assertIsNone(self.baker.bake(ABSENT))
        self.assertIsNone(self.baker.bake_array(ABSENT, "strict"))
        placements, warnings = self.baker.bake_with_warnings(ABSENT)
        self.assertIsNone(placements)
        self.assertEqual(len(warnings), 1)
        self.assertIn("CellLandblock 0x0101FFFF not in cell.dat", warnings[0])
        lb, data = next(iter(self.expected["strict"].items()))
        placements, warnings = self.baker.bake_with_warnings(lb, "strict")
        self.assertEqual(strewmill.jsonl(placements), data)
        self.assertEqual(warnings, [])

    def test_bakes_from_several_threads_agree(self):
        jobs = [(lb, mode) for mode in MODES for lb in self.expected[mode]] * 4
        fresh = strewmill.Baker(WORLD)  # empty caches: the threads fill them together
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            results = list(pool.map(lambda job: strewmill.jsonl(fresh.bake(*job)), jobs))
        self.assertEqual(results, [self.expected[mode][lb] for lb, mode in jobs])

    def test_bad_arguments(self):
        for mode in ("Strict", " strict", "", "ace compat"):
            with self.subTest(mode=mode), self.assertRaises(ValueError) as caught:
                self.baker.bake(0xA9B0, mode)
            self.assertEqual(
                str(caught.exception), "unknown BakeMode `%s` (expected `ace-compat` or `strict`)" % mode
            )
        for lb in (-1, 0x10000, 2**64):
            with self.subTest(landblock=lb), self.assertRaises(ValueError):
                self.baker.bake(lb)
            with self.subTest(landblock=lb), self.assertRaises(ValueError):
                self.baker.bake_array(lb)
        for lb in ("0xA9B0", 1.0, None):
            with self.subTest(landblock=lb), self.assertRaises(TypeError):
                self.baker.bake(lb)
        for region in (-1, 2**32):
            with self.subTest(region_did=region), self.assertRaises(ValueError):
                strewmill.Baker(WORLD, region)

    def test_failures_raise_error_with_the_chain(self):
        missing = BAKE_DIR / "no-such-directory"
        with self.assertRaises(strewmill.Error) as caught:
            strewmill.Baker(missing)
        error = caught.exception
        self.assertIsInstance(error, Exception)
        self.assertGreaterEqual(len(error.chain), 2)
        self.assertEqual(error.chain[0], "open %s" % (missing / "client_portal.dat"))
        self.assertEqual(error.chain[-1], "No such file or directory (os error 2)")
        self.assertEqual(str(error), ": ".join(error.chain))

        with self.assertRaises(strewmill.Error) as caught:
            strewmill.Baker(WORLD, region_did=0x13000001)
        self.assertEqual(caught.exception.chain[0], "fetch Region 0x13000001 from portal.dat")


class PlacementTest(unittest.TestCase):
    def test_jsonl_of_built_placements(self):
        p = strewmill.Placement()
        p.obj_id, p.x, p.y, p.z = 0x020019F2, -0.0, 0.1, 123456.7890625
        p.qw, p.qz, p.scale = -0.0000004, 1e-7, 1.5
        p.source_cell_x, p.source_cell_y, p.source_obj_idx = 3, 8, 11
        self.assertEqual(p.y, struct.unpack("<f", f32_bits(0.1))[0])  # stored in single precision
        self.assertEqual(
            strewmill.jsonl([p, strewmill.Placement()]),
            b'{"obj_id":"0x020019F2","x":0.000000,"y":0.100000,"z":123456.789062,"qw":-0.000000,'
            b'"qx":0.000000,"qy":0.000000,"qz":0.000000,"scale":1.500000,'
            b'"source_cell_x":3,"source_cell_y":8,"source_obj_idx":11}\n'
            b'{"obj_id":"0x00000000","x":0.000000,"y":0.000000,"z":0.000000,"qw":1.000000,'
            b'"qx":0.000000,"qy":0.000000,"qz":0.000000,"scale":1.000000,'
            b'"source_cell_x":0,"source_cell_y":0,"source_obj_idx":0}\n',
        )
        self.assertEqual(strewmill.jsonl([]), b"")
        self.assertIn("obj_id=0x020019F2", repr(p))
        self.assertIn("y=0.1,", repr(p))  # the shortest text of the single-precision value
        self.assertEqual(p, p)
        self.assertNotEqual(p, strewmill.Placement())


if __name__ == "__main__":
    unittest.main()
