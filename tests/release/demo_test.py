"""scripts/demo: the default clip and a clip of the user's, traced with the
trackbars given, the comparison sheet, and what it prints."""

import os
import re
import shutil
import subprocess
import sys
import tempfile

import fixtures

ROOT, BUILD = sys.argv[1], sys.argv[2]


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", path
    return int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big")


class Demo(fixtures.ReleaseCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="quilvex-demo-test.")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def demo(self, out, *args):
        run = subprocess.run([os.path.join(ROOT, "scripts", "demo"), "--build", BUILD, "--out", out, *args],
                             capture_output=True, text=True, timeout=800)
        self.assertEqual(run.returncode, 0, run.stderr)
        return run.stdout

    def test_default_clip_with_trackbars(self):
        out = os.path.join(self.tmp, "default")
        printed = self.demo(out, "--seconds", "1", "--track", "scale=50", "--track", "turdsize=10")
        self.assertEqual(fixtures.frame_count(os.path.join(out, "clip.mp4")), (640, 360, 25))
        self.assertEqual(fixtures.frame_count(os.path.join(out, "traced.mp4")), (320, 180, 25))
        # Four originals above four traced frames, each scaled to 320 wide.
        self.assertEqual(png_size(os.path.join(out, "compare.png")), (1280, 360))
        self.assertIn("frames:    25 (640x360 in, 320x180 out)", printed)
        self.assertRegex(printed, r"per frame: mean [0-9.]+ ms, worst [0-9]+ ms \(frame \d+\)")
        self.assertIn("trackbars: scale=50 turdsize=10 alphamax=10 tolerance=2", printed)
        self.assertIn("tracer:    64-bit", printed)
        for name in ("traced.mp4", "compare.png", "report.jsonl"):
            self.assertIn(os.path.join(out, name), printed)
        self.assertNotIn("warning", printed)

    def test_own_clip(self):
        clip = os.path.join(self.tmp, "mine.mkv")
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc2=s=160x90:rate=10",
                        "-frames:v", "6", "-c:v", "ffv1", clip], check=True)
        out = os.path.join(self.tmp, "mine")
        printed = self.demo(out, "--clip", clip)
        self.assertFalse(os.path.exists(os.path.join(out, "clip.mp4")))
        self.assertEqual(fixtures.frame_count(os.path.join(out, "traced.mp4")), (160, 90, 6))
        self.assertEqual(png_size(os.path.join(out, "compare.png")), (1280, 2 * 180))
        self.assertRegex(printed, re.escape("trackbars: scale=100 turdsize=2 alphamax=10 tolerance=2"))
        _, _, rows = fixtures.decode_frame(os.path.join(out, "traced.mp4"), 3)
        self.assertGrey(rows, 12)


if __name__ == "__main__":
    fixtures.main()
