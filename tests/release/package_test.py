"""scripts/dist: the zip's contents as Notepad and AviUtl users get them, one
frame traced by the unpacked files alone with each tracer, and the same zip
from a second build."""

import io
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

import fixtures

ROOT, BUILD = sys.argv[1], sys.argv[2]
# PE machine types
I386, AMD64 = 0x14C, 0x8664


def pe_header(data):
    """(machine, time stamp) of a PE file."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    machine, _, stamp = struct.unpack_from("<HHI", data, pe + 4)
    return machine, stamp


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        return re.search(r"project\(quilvex VERSION ([0-9.]+)", f.read()).group(1)


class Package(fixtures.ReleaseCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="quilvex-package-test.")
        cls.version = project_version()
        run = subprocess.run(
            [os.path.join(ROOT, "scripts", "dist"), "--build", BUILD, "--out", os.path.join(cls.tmp, "dist")],
            capture_output=True, text=True,
        )
        if run.returncode != 0:
            raise AssertionError("scripts/dist failed:\n" + run.stderr)
        cls.zip_path = run.stdout.strip().splitlines()[-1]
        cls.folder = "quilvex-%s/" % cls.version

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def test_zip_is_named_by_version_and_holds_the_release(self):
        self.assertEqual(self.zip_path, os.path.join(self.tmp, "dist", "quilvex-%s-win32.zip" % self.version))
        with zipfile.ZipFile(self.zip_path) as z:
            self.assertIsNone(z.testzip())
            files = {n[len(self.folder):] for n in z.namelist() if not n.endswith("/")}
            self.assertTrue(all(n.startswith(self.folder) for n in z.namelist()))
            # The tracer beside the plug-in is the 64-bit one.
            machines = {n: pe_header(z.read(self.folder + n))[0]
                        for n in ("quilvex.auf", "quilvex.exe", "32bit/quilvex.exe")}
        self.assertEqual(files, {"quilvex.auf", "quilvex.exe", "32bit/quilvex.exe", "readme-ja.txt", "readme-en.txt",
                                 "LICENSE.txt"})
        self.assertEqual(machines, {"quilvex.auf": I386, "quilvex.exe": AMD64, "32bit/quilvex.exe": I386})
        self.assertEqual(os.listdir(os.path.join(self.tmp, "dist")), [os.path.basename(self.zip_path)])

    def test_two_builds_give_the_same_zip(self):
        # A second tree, linked anew now: nothing of the moment or the folder
        # may reach the zip.
        again = os.path.join(BUILD, "reproduce")
        configure = ["cmake", "-S", ROOT, "-B", again, "-G", "Ninja", "-Wno-dev", "-DCMAKE_BUILD_TYPE=Release",
                     "-DQUILVEX_TESTS=OFF", "-DCMAKE_TOOLCHAIN_FILE=%s/cmake/mingw-i686.cmake" % ROOT]
        subprocess.run(configure, check=True, capture_output=True)
        for linked in ("plugin/quilvex.auf", "tracer/quilvex.exe", "win64/tracer/quilvex.exe"):
            if os.path.exists(os.path.join(again, linked)):
                os.remove(os.path.join(again, linked))
        subprocess.run(["cmake", "--build", again, "--target", "quilvex_auf", "quilvex", "quilvex64"], check=True,
                       capture_output=True)
        epoch = 1700000000  # 2023-11-14 22:13:20 UTC
        zips = []
        for build in (BUILD, again):
            out = os.path.join(self.tmp, "epoch-" + os.path.basename(build))
            run = subprocess.run([os.path.join(ROOT, "scripts", "dist"), "--build", build, "--out", out],
                                 capture_output=True, text=True, env=dict(os.environ, SOURCE_DATE_EPOCH=str(epoch)))
            self.assertEqual(run.returncode, 0, run.stderr)
            with open(run.stdout.strip().splitlines()[-1], "rb") as f:
                zips.append(f.read())
        self.assertEqual(zips[0], zips[1])
        with zipfile.ZipFile(io.BytesIO(zips[0])) as z:
            self.assertEqual({i.date_time for i in z.infolist()}, {(2023, 11, 14, 22, 13, 20)})
            names = z.namelist()
            self.assertEqual(names, sorted(names))
            # The PE header's time is the one given, in every program shipped.
            programs = [n for n in names if n.endswith((".exe", ".auf"))]
            self.assertEqual(len(programs), 3)
            for name in programs:
                with self.subTest(name):
                    self.assertEqual(pe_header(z.read(name))[1], epoch)

    def test_texts_open_cleanly_in_notepad(self):
        # name, byte-order mark expected, words each must hold
        topics = ["scale", "turdsize", "alphamax", "tolerance", "plugins", "aviutl.exe", "__tmp_quilvex_in__.bmp",
                  "__tmp_quilvex_out__.pgm", "quilvex time:", "10", self.version, "32bit\\quilvex.exe"]
        cases = [
            ("readme-ja.txt", True, topics + ["インストール", "トラックバー", "一時ファイル", "困ったときは",
                                              "32 ビット版 Windows の場合", "32 ビット オペレーティング システム"]),
            ("readme-en.txt", True, topics + ["Installing", "Trackbars", "Temporary files", "Troubleshooting",
                                              "32-bit Windows", "32-bit operating system"]),
            ("LICENSE.txt", False, ["MIT License", "Copyright (c) 2026 the quilvex developers"]),
        ]
        with zipfile.ZipFile(self.zip_path) as z:
            for name, bom, words in cases:
                with self.subTest(name=name):
                    data = z.read(self.folder + name)
                    self.assertEqual(data.startswith(b"\xef\xbb\xbf"), bom)
                    text = data.decode("utf-8-sig")
                    self.assertEqual(text.count("\n"), text.count("\r\n"), "a line ends without CR")
                    self.assertEqual(text.count("\r"), text.count("\r\n"), "a lone CR")
                    self.assertTrue(text.endswith("\r\n"))
                    self.assertNotIn("@VERSION@", text)
                    for word in words:
                        self.assertIn(word, text)

    def test_unpacked_files_trace_a_frame_with_each_tracer(self):
        unpacked = os.path.join(self.tmp, "unpacked")
        with zipfile.ZipFile(self.zip_path) as z:
            z.extractall(unpacked)
        release = os.path.join(unpacked, self.folder)
        # White page, one navy box, one orange box: only the navy one is ink.
        rows = fixtures.picture(64, 48, fixtures.WHITE, [(8, 8, 28, 40, fixtures.NAVY), (36, 8, 56, 40, fixtures.ORANGE)])
        drawn = {}
        # As unpacked, on a 64-bit Windows; then, as the readmes say for a
        # 32-bit Windows, the 32-bit tracer put in the 64-bit one's place.
        for bits, wine_run in [(64, os.path.join(BUILD, "win64", "wine-run")), (32, os.path.join(BUILD, "wine-run"))]:
            with self.subTest(tracer=bits):
                if bits == 32:
                    shutil.copy(os.path.join(release, "32bit", "quilvex.exe"), os.path.join(release, "quilvex.exe"))
                self.assertEqual(pe_header(fixtures.read_bytes(os.path.join(release, "quilvex.exe")))[0],
                                 AMD64 if bits == 64 else I386)
                drawn[bits] = self.trace_one_frame(wine_run, "run%d" % bits, rows)
        self.assertEqual(len(drawn), 2)
        self.assertTrue(drawn[64] == drawn[32], "the two tracers drew different frames")

    def trace_one_frame(self, wine_run, name, rows):
        run_dir = os.path.join(self.tmp, name)
        os.mkdir(run_dir)
        fixtures.write_ppm(os.path.join(run_dir, "in.ppm"), rows)
        host = os.path.join(BUILD, "standin-host", "quilvex-host.exe")
        plugin = "../unpacked/%squilvex.auf" % self.folder
        run = subprocess.run(
            [wine_run, host, "--report", "report.jsonl", "--quiet", plugin, "in.ppm", "out.ppm"],
            cwd=run_dir, capture_output=True, text=True, timeout=300,
        )
        self.assertEqual(run.returncode, 0, run.stderr)
        with open(os.path.join(run_dir, "report.jsonl"), encoding="utf-8") as f:
            frames = [json.loads(line) for line in f if line.strip()]
        self.assertEqual(len(frames), 1)
        self.assertEqual(frames[0]["answer"], 1)
        self.assertRegex(frames[0]["title"], r"^quilvex time:\d+$")
        self.assertEqual((frames[0]["width"], frames[0]["height"]), (64, 48))
        width, height, out = fixtures.read_pnm(os.path.join(run_dir, "out.ppm"))
        self.assertEqual((width, height), (64, 48))
        self.assertGrey(out, 2)
        for x, y, shade in [(18, 24, 0), (46, 24, 255), (2, 2, 255), (61, 45, 255), (12, 12, 0), (25, 37, 0)]:
            self.assertShade(out, x, y, shade, 3)
        for name in ("__tmp_quilvex_in__.bmp", "__tmp_quilvex_out__.pgm"):
            self.assertTrue(os.path.isfile(os.path.join(run_dir, name)), name)
        return fixtures.read_bytes(os.path.join(run_dir, "__tmp_quilvex_out__.pgm"))

if __name__ == "__main__":
    fixtures.main()
