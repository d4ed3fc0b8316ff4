"""make install / make uninstall: the optimised tracer and its man page in a
staged DESTDIR, the installed program run for real."""

import os
import re
import shutil
import subprocess
import sys
import tempfile

import fixtures

ROOT, RELEASE_BUILD = sys.argv[1], sys.argv[2]
PREFIX = "/opt/quilvex"


def make(*args):
    return subprocess.run(["make", "--no-print-directory", "-C", ROOT, *args, "RELEASE_BUILD=" + RELEASE_BUILD],
                          capture_output=True, text=True, timeout=800)


def files_under(top):
    return sorted(os.path.relpath(os.path.join(d, n), top) for d, _, names in os.walk(top) for n in names)


class Install(fixtures.ReleaseCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="quilvex-install-test.")
        cls.stage = os.path.join(cls.tmp, "stage")
        run = make("install", "DESTDIR=" + cls.stage, "PREFIX=" + PREFIX)
        if run.returncode != 0:
            raise AssertionError("make install failed:\n" + run.stdout + run.stderr)
        cls.program = os.path.join(cls.stage, PREFIX[1:], "bin", "quilvex")
        cls.man = os.path.join(cls.stage, PREFIX[1:], "share", "man", "man1", "quilvex.1")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def quilvex(self, *args):
        return subprocess.run([self.program, *args], cwd=self.tmp, capture_output=True, text=True, timeout=60)

    def test_installs_the_program_and_the_man_page_alone(self):
        self.assertEqual(files_under(self.stage), ["opt/quilvex/bin/quilvex", "opt/quilvex/share/man/man1/quilvex.1"])
        self.assertEqual(os.stat(self.program).st_mode & 0o777, 0o755)
        self.assertEqual(os.stat(self.man).st_mode & 0o777, 0o644)
        # The optimised build, not the sanitizer one the tests use.
        needed = subprocess.run(["readelf", "-d", self.program], capture_output=True, text=True, check=True).stdout
        self.assertIn("libc.so", needed)
        self.assertNotRegex(needed, r"lib(a|ub)san")

    def test_installed_program_traces_a_picture(self):
        rows = fixtures.picture(64, 48, fixtures.WHITE, [(8, 8, 28, 40, fixtures.NAVY)])
        fixtures.write_bmp(os.path.join(self.tmp, "picture.bmp"), rows)
        run = self.quilvex("-g", "picture.bmp", "-o", "picture.pgm")
        self.assertEqual(run.returncode, 0, run.stderr)
        width, height, out = fixtures.read_pnm(os.path.join(self.tmp, "picture.pgm"))
        self.assertEqual((width, height), (64, 48))
        for x, y, shade in [(18, 24, 0), (7, 24, 255), (50, 10, 255)]:
            self.assertShade(out, x, y, shade, 0)

    def test_man_page_covers_every_option_and_renders_cleanly(self):
        with open(self.man, encoding="utf-8") as f:
            page = f.read()
        usage = self.quilvex("--help").stdout
        options = re.findall(r"^\s+(?:(-\w), )?(--[a-z]+)", usage, re.M)
        self.assertGreater(len(options), 10, usage)
        for short, long in options:
            for name in filter(None, (short, long)):
                # roff writes a dash as \-
                self.assertTrue(name.replace("-", r"\-") in page, "the man page leaves out " + name)
        version = self.quilvex("--version").stdout.split()[-1]
        self.assertRegex(page, r'^\.TH QUILVEX 1 \S+ "quilvex %s"' % re.escape(version))
        render = subprocess.run(["groff", "-man", "-ww", "-z", self.man], capture_output=True, text=True)
        self.assertEqual((render.returncode, render.stderr), (0, ""))

    def test_prefix_defaults_to_usr_local(self):
        run = make("-n", "install", "DESTDIR=/nowhere")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn("/nowhere/usr/local/bin/quilvex", run.stdout)
        self.assertIn("/nowhere/usr/local/share/man/man1/quilvex.1", run.stdout)

    def test_uninstall_removes_what_install_put_there_alone(self):
        stage = os.path.join(self.tmp, "again")
        self.assertEqual(make("install", "DESTDIR=" + stage, "PREFIX=/usr").returncode, 0)
        neighbour = os.path.join(stage, "usr", "bin", "other-tool")
        with open(neighbour, "w") as f:
            f.write("kept\n")
        run = make("uninstall", "DESTDIR=" + stage, "PREFIX=/usr")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(files_under(stage), ["usr/bin/other-tool"])
        # A second uninstall finds nothing to do and still succeeds.
        self.assertEqual(make("uninstall", "DESTDIR=" + stage, "PREFIX=/usr").returncode, 0)


if __name__ == "__main__":
    fixtures.main()
