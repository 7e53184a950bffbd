"""The output format document against real output: a small sample world baked in both modes.

Every line of every landblock file must validate against docs/placement.schema.json, the sidecar
one-liner of docs/FORMAT.md must pass a clean tree and name each damaged sidecar, and
strewmill-verify must pass both trees.

    format_test.py SAMPLE_WORLD STREWMILL STREWMILL_VERIFY DOCS_DIR
"""
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import jsonschema

SAMPLE_WORLD, STREWMILL, VERIFY, DOCS = sys.argv[1:5]
RECT = "0xA8B0..0xABB7"  # 4 x 8 landblocks


def run(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, timeout=120, **kw)


class FormatTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="strewmill-format-")
        root = pathlib.Path(cls.tmp.name)
        cls.world = root / "world"
        r = run([SAMPLE_WORLD, "--out", str(cls.world), "--seed", "1", "--landblocks", RECT,
                 "--portal-mb", "1", "--cell-mb", "1", "--local-mb", "0.1"])
        assert r.returncode == 0, r.stderr
        cls.trees = {}
        for mode in ("ace-compat", "strict"):
            out = root / mode
            r = run([STREWMILL, "--dat-dir", str(cls.world), "--landblocks", RECT, "--out", str(out),
                     "--mode", mode])
            assert r.returncode == 0, r.stderr
            cls.trees[mode] = out
        schema = json.loads((pathlib.Path(DOCS) / "placement.schema.json").read_text())
        jsonschema.Draft202012Validator.check_schema(schema)
        cls.validator = jsonschema.Draft202012Validator(schema)
        text = (pathlib.Path(DOCS) / "FORMAT.md").read_text()
        found = re.search(r"<!-- sidecar-check -->\n```sh\n(.*)\n```", text)
        assert found, "FORMAT.md has no sidecar one-liner after its marker"
        cls.one_liner = found.group(1)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_every_line_of_both_modes_validates(self):
        for mode, out in self.trees.items():
            files = sorted(out.glob("0x????.scenery.jsonl"))
            self.assertEqual(len(files), 32, mode)
            lines = 0
            for path in files:
                for number, line in enumerate(path.read_bytes().split(b"\n")[:-1], start=1):
                    with self.subTest(mode=mode, file=path.name, line=number):
                        self.validator.validate(json.loads(line))
                        lines += 1
            self.assertGreater(lines, 100, mode)

    def test_the_schema_refuses_what_the_bake_never_writes(self):
        good = json.loads(next(self.trees["ace-compat"].glob("0x????.scenery.jsonl")).read_bytes()
                          .split(b"\n")[0])
        self.validator.validate(good)
        damaged = [
            dict(good, obj_id="0x03000001"),
            dict(good, obj_id="0x0100001a"),
            dict(good, x=192.5),
            dict(good, y=-0.000001),
            dict(good, qx=0.5),
            dict(good, qy=None),
            dict(good, qw=1.5),
            dict(good, source_cell_x=9),
            dict(good, source_obj_idx=-1),
            dict(good, source_obj_idx=4294967296),
            dict(good, scale="1.000000"),
            dict(good, extra=1),
            {k: v for k, v in good.items() if k != "z"},
        ]
        for line in damaged:
            with self.subTest(line=line):
                self.assertFalse(self.validator.is_valid(line))
        self.assertTrue(self.validator.is_valid(dict(good, z=None, scale=None, qw=None)))

    def test_the_sidecar_one_liner(self):
        for shell in ("/bin/sh", "/bin/bash"):
            with tempfile.TemporaryDirectory() as d:
                out = pathlib.Path(d) / "out"
                shutil.copytree(self.trees["ace-compat"], out)
                clean = run([shell, "-c", self.one_liner], cwd=out)
                self.assertEqual((clean.returncode, clean.stdout, clean.stderr), (0, "", ""), shell)

                (out / "0xA8B0.scenery.jsonl.sha256").write_text("0" * 64 + "\n")
                (out / "0xA8B1.scenery.jsonl.sha256").unlink()
                side = out / "0xA9B2.scenery.jsonl.sha256"
                side.write_text(side.read_text().rstrip("\n"))
                damaged = run([shell, "-c", self.one_liner], cwd=out)
                self.assertEqual(damaged.returncode, 1, shell)
                self.assertEqual(damaged.stdout.splitlines(),
                                 ["0xA8B0.scenery.jsonl: FAILED", "0xA8B1.scenery.jsonl: FAILED",
                                  "0xA9B2.scenery.jsonl: FAILED"], shell)
                self.assertIn("0xA8B1.scenery.jsonl.sha256", damaged.stderr, shell)

    def test_strewmill_verify_passes_both_trees(self):
        for mode, out in self.trees.items():
            r = run([VERIFY, "--out", str(out), "--dat-dir", str(self.world)])
            self.assertEqual((r.returncode, r.stdout), (0, "verified 32 landblock files: 32 ok, 0 with problems\n"), mode)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
