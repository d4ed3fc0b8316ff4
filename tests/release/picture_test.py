"""The tracer on its own for pictures, as the README shows it:
quilvex -s picture.bmp -o picture.svg (and -g for a greymap)."""

import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

import fixtures

QUILVEX = sys.argv[1]
SVG = "{http://www.w3.org/2000/svg}"


class Picture(fixtures.ReleaseCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="quilvex-picture-test.")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def quilvex(self, *args):
        return subprocess.run([QUILVEX, *args], cwd=self.tmp, capture_output=True, text=True, timeout=120)

    def test_svg_holds_one_path_per_shape(self):
        n = fixtures.NAVY
        cases = [("blank", [], 0), ("one box", [(8, 8, 28, 40, n)], 1),
                 ("two boxes", [(4, 4, 20, 20, n), (36, 10, 60, 44, n)], 2)]
        for label, boxes, paths in cases:
            with self.subTest(label):
                fixtures.write_bmp(os.path.join(self.tmp, "picture.bmp"), fixtures.picture(64, 48, fixtures.WHITE, boxes))
                run = self.quilvex("-s", "picture.bmp", "-o", "picture.svg")
                self.assertEqual(run.returncode, 0, run.stderr)
                root = ET.parse(os.path.join(self.tmp, "picture.svg")).getroot()
                self.assertEqual(root.tag, SVG + "svg")
                self.assertEqual([float(v) for v in root.get("viewBox").replace(",", " ").split()], [0, 0, 64, 48])
                found = root.findall(".//" + SVG + "path")
                self.assertEqual(len(found), paths)
                self.assertTrue(all(p.get("d", "").strip() for p in found))

    def test_greymap_renders_the_box(self):
        rows = fixtures.picture(64, 48, fixtures.WHITE, [(8, 8, 28, 40, fixtures.NAVY)])
        fixtures.write_bmp(os.path.join(self.tmp, "picture.bmp"), rows)
        run = self.quilvex("-g", "picture.bmp", "-o", "picture.pgm")
        self.assertEqual(run.returncode, 0, run.stderr)
        width, height, out = fixtures.read_pnm(os.path.join(self.tmp, "picture.pgm"))
        self.assertEqual((width, height), (64, 48))
        for x, y, shade in [(18, 24, 0), (8, 8, 0), (27, 39, 0), (7, 24, 255), (28, 24, 255), (50, 10, 255)]:
            self.assertShade(out, x, y, shade, 0)

    def test_unreadable_picture_leaves_no_svg(self):
        with open(os.path.join(self.tmp, "broken.bmp"), "wb") as f:
            f.write(b"BM\x10\x00")
        for label, name in [("truncated", "broken.bmp"), ("missing", "absent.bmp")]:
            with self.subTest(label):
                run = self.quilvex("-s", name, "-o", "picture.svg")
                self.assertEqual(run.returncode, 1)
                self.assertEqual(len(run.stderr.splitlines()), 1, run.stderr)
                self.assertTrue(run.stderr.startswith("quilvex: "), run.stderr)
                self.assertFalse(os.path.exists(os.path.join(self.tmp, "picture.svg")))


if __name__ == "__main__":
    fixtures.main()
