"""The README's run of one picture through the stand-in host, as written
there: the plug-in and the tracer in one folder, the host under Wine."""

import os
import re
import shutil
import subprocess
import sys
import tempfile

import fixtures

ROOT, BUILD = sys.argv[1], sys.argv[2]


def readme_block(heading):
    """The indented command block after the paragraph that starts with `heading`."""
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        text = f.read()
    after = text[text.index(heading):]
    block = re.search(r"\n\n((?:    .*\n)+)", after).group(1)
    return [line[4:] for line in block.splitlines()]


class ReadmeHostRun(fixtures.ReleaseCase):
    def test_one_picture_through_the_stand_in_host(self):
        lines = readme_block("One picture through the stand-in host")
        self.assertEqual(lines[0], "cd build/win32")
        home = tempfile.mkdtemp(prefix="quilvex-readme-test.")
        run_dir = os.path.join(BUILD, "picture-run")
        for path in (home, run_dir):
            self.addCleanup(shutil.rmtree, path, True)
        shutil.rmtree(run_dir, ignore_errors=True)
        rows = fixtures.picture(64, 48, fixtures.WHITE, [(8, 8, 28, 40, fixtures.NAVY)])
        fixtures.write_bmp(os.path.join(home, "picture.bmp"), rows)

        script = "set -e\ncd %s\n%s\n" % (BUILD, "\n".join(lines[1:]))
        run = subprocess.run(["bash", "-c", script], cwd=ROOT, env=dict(os.environ, HOME=home),
                             capture_output=True, text=True, timeout=300)
        self.assertEqual(run.returncode, 0, run.stderr)
        width, height, out = fixtures.read_pnm(os.path.join(run_dir, "traced.pgm"))
        self.assertEqual((width, height), (64, 48))
        for x, y, shade in [(18, 24, 0), (8, 8, 0), (50, 10, 255), (2, 45, 255)]:
            self.assertShade(out, x, y, shade, 3)
        for name in ("__tmp_quilvex_in__.bmp", "__tmp_quilvex_out__.pgm", "__tmp_quilvex_lock__"):
            self.assertTrue(os.path.isfile(os.path.join(run_dir, name)), name)


if __name__ == "__main__":
    fixtures.main()
