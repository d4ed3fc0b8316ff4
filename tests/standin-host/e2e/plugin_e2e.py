"""The real plug-in under the stand-in host, with the fake tracer installed
beside it: table, command line, export, rendering, title, every failure of
the run, the tracer ending with its host, the tracer search, and the
missing-trackbar box."""

import os
import re
import time
import unittest

from support import (IN_BMP, OUT_PGM, Scene, colour_pattern, decode_pnm, decode_y4m, decode_yc,
                     encode_pgm, encode_ppm, encode_y4m, grey_pattern, read_file, read_json_lines,
                     tracer_bmp,
                     wait_until, windows_path, write_file)

DEFAULT_OPTIONS = "--scale 1.00 --turdsize 2 --alphamax 1.0 --opttolerance 0.2"


def command_line(options):
    return "quilvex %s %s -g -o %s" % (options, IN_BMP, OUT_PGM)


def frame_scene(name, width=5, height=3, plugin_folder="plugin", work_folder="work", **tracer):
    """A scene with a colour picture as in.ppm and, unless told otherwise, a
    tracer that answers a grey picture of the same size."""
    scene = Scene(name, plugin_folder=plugin_folder, work_folder=work_folder)
    rgb = colour_pattern(width, height)
    write_file(scene.path("in.ppm"), encode_ppm(width, height, rgb))
    if tracer.pop("installed", True):
        tracer.setdefault("pgm", (width, height, grey_pattern(width, height)))
        if tracer["pgm"] is None:
            del tracer["pgm"]
        scene.install_tracer(**tracer)
    return scene, rgb


class TableTest(unittest.TestCase):
    PLUGIN_VALUES = {
        "flag": "0x40040000", "windowWidth": 0, "windowHeight": 0, "name": "quilvex",
        "trackCount": 4, "trackNames": ["scale", "turdsize", "alphamax", "tolerance"],
        "trackDefaults": [100, 2, 10, 2], "trackMinimums": [1, 0, 0, 0],
        "trackMaximums": [1000, 100, 100, 100], "checkCount": 0, "checkNames": None,
        "checkDefaults": None, "frameCallback": "set", "initCallback": None,
        "exitCallback": "set", "updateCallback": "set", "exitIsUpdate": True,
        "windowProcedure": "set", "extraData": None, "extraDataSize": 0,
        "information": "quilvexver0.01", "saveStart": None, "saveEnd": None,
        "extraDataDefaults": None, "saveFrame": None, "projectLoad": None, "projectSave": None,
        "titleModify": None, "modulePath": None, "reserved": [0, 0]}
    HOST_ENTRIES = ["trackValues", "checkValues", "services", "window", "moduleInstance"]

    def test_table_at_load_and_after_frames(self):
        scene = Scene("table")
        scene.install_tracer(pgm=(4, 2, grey_pattern(4, 2)))
        planes = (bytes([120] * 8), bytes([128] * 8), bytes([128] * 8))
        write_file(scene.path("in.y4m"), encode_y4m(4, 2, [planes] * 3))
        done, report = scene.run("--table", "table.jsonl", input_name="in.y4m",
                                 output_name="out.y4m")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual([r["answer"] for r in report], [1, 1, 1])
        load, end = read_json_lines(scene.path("table.jsonl"))
        for moment, dump in [("load", load), ("after three frames", end)]:
            with self.subTest(moment):
                self.assertEqual({k: dump[k] for k in self.PLUGIN_VALUES}, self.PLUGIN_VALUES)
        self.assertEqual({k: load[k] for k in self.HOST_ENTRIES}, dict.fromkeys(self.HOST_ENTRIES))
        self.assertEqual({k: end[k] for k in self.HOST_ENTRIES},
                         dict.fromkeys(self.HOST_ENTRIES, "host"))
        self.assertEqual((end["updateAnswer"], end["exitAnswer"], end["windowProcedureAnswer"]),
                         (1, 1, 0))


class CommandLineTest(unittest.TestCase):
    def test_command_line_path_and_directory_of_the_tracer(self):
        cases = [
            ("defaults", [], DEFAULT_OPTIONS),
            ("minimums", ["scale=1", "turdsize=0", "alphamax=0", "tolerance=0"],
             "--scale 0.01 --turdsize 0 --alphamax 0.0 --opttolerance 0.0"),
            ("maximums", ["scale=1000", "turdsize=100", "alphamax=100", "tolerance=100"],
             "--scale 10.00 --turdsize 100 --alphamax 10.0 --opttolerance 10.0"),
            ("held within the limits", ["scale=0", "turdsize=101", "alphamax=-1",
                                        "tolerance=1001"],
             "--scale 0.01 --turdsize 100 --alphamax 0.0 --opttolerance 10.0"),
            ("inner values", ["scale=7", "turdsize=55", "alphamax=35", "tolerance=9"],
             "--scale 0.07 --turdsize 55 --alphamax 3.5 --opttolerance 0.9"),
            ("saving, held at the maximum", ["scale=1001", "--saving"], DEFAULT_OPTIONS.replace("1.00", "10.00")),
        ]
        for name, tracks, options in cases:
            with self.subTest(name):
                scene, _ = frame_scene("command-" + name.replace(" ", "-"))
                arguments = []
                for track in tracks:
                    arguments += [track] if track.startswith("--") else ["--track", track]
                done, report = scene.run(*arguments)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(report[0]["answer"], 1)
                runs = scene.tracer_runs()
                self.assertEqual(len(runs), 1)
                self.assertEqual(runs[0]["command"], command_line(options))
                self.assertTrue(runs[0]["path"].endswith(";" + windows_path(scene.plugin_dir)),
                                runs[0]["path"])
                self.assertEqual(runs[0]["cwd"].lower(), windows_path(scene.work).lower())


class ExportTest(unittest.TestCase):
    def test_tracer_gets_the_frame_as_a_32_bit_bmp(self):
        for name, options in [("frame-sized buffers", []), ("wider buffers", ["--max", "16x9"])]:
            with self.subTest(name):
                scene, rgb = frame_scene("export-" + name.replace(" ", "-"), width=7, height=3)
                done, report = scene.run(*options)
                self.assertEqual(done.returncode, 0, done.stderr)
                runs = scene.tracer_runs()
                self.assertEqual(runs[0]["bmp"], tracer_bmp(7, 3, rgb))
                self.assertEqual(read_file(scene.path(IN_BMP)), tracer_bmp(7, 3, rgb))


class RenderingTest(unittest.TestCase):
    def test_rendering_replaces_the_frame_cut_to_the_buffers(self):
        cases = [
            # name, frame size, --max, rendering size, size expected
            ("smaller", (16, 12), [], (10, 6), (10, 6)),
            ("larger within the buffers", (16, 12), ["--max", "32x24"], (20, 15), (20, 15)),
            ("larger than the buffers", (16, 12), [], (20, 15), (16, 12)),
        ]
        for name, (w, h), options, (rw, rh), (ew, eh) in cases:
            with self.subTest(name):
                rendering = grey_pattern(rw, rh)
                scene, _ = frame_scene("render-" + name.replace(" ", "-"), w, h,
                                       pgm=(rw, rh, rendering))
                done, report = scene.run(*options, output_name="out.yc")
                self.assertEqual(done.returncode, 0, done.stderr)
                frame = report[0]
                self.assertEqual((frame["answer"], frame["width"], frame["height"]), (1, ew, eh))
                self.assertTrue(frame["exchanged"])
                self.assertTrue(frame["former_edit_intact"])
                expected = [(rendering[y * rw + x] << 4, 0, 0) for y in range(eh)
                            for x in range(ew)]
                self.assertEqual(decode_yc(read_file(scene.path("out.yc"))), (ew, eh, expected))
                self.assertTrue(os.path.exists(scene.path(OUT_PGM)))


class TitleTest(unittest.TestCase):
    def test_title_shows_the_time_while_previewing_only(self):
        for name, options in [("previewing", []), ("saving", ["--saving"])]:
            with self.subTest(name):
                scene, _ = frame_scene("title-" + name)
                done, report = scene.run(*options)
                self.assertEqual(done.returncode, 0, done.stderr)
                frame = report[0]
                self.assertEqual((frame["answer"], frame["saving_queries"]), (1, 1))
                if options:
                    self.assertEqual(frame["title"], "quilvex")
                else:
                    shown = re.fullmatch(r"quilvex time:(\d+)", frame["title"])
                    self.assertIsNotNone(shown, frame["title"])
                    self.assertLessEqual(int(shown.group(1)), frame["ms"] + 20)


class FailureTest(unittest.TestCase):
    def assert_frame_as_it_came(self, scene, rgb, frame):
        self.assertEqual(frame["answer"], 0)
        self.assertTrue(frame["request_as_came"])
        self.assertEqual((frame["title"], frame["saving_queries"]), ("quilvex", 0))
        _, w, h, samples = decode_pnm(read_file(scene.path("out.ppm")))
        self.assertEqual(samples, bytes(v for pixel in rgb for v in pixel))

    def test_failed_runs_leave_the_frame_as_it_came(self):
        stale = encode_pgm(5, 3, [255] * 15)
        cases = [
            # name, tracer settings, prepare the work directory, tracer runs expected,
            # where the host says the run stopped
            ("no tracer", {"installed": False}, None, 0, "no-output"),
            ("no output", {"pgm": None}, None, 1, "no-output"),
            ("nonzero exit", {"exit": 3}, None, 1, "output-refused"),
            ("stale output", {"pgm": None}, lambda s: write_file(s.path(OUT_PGM), stale), 1,
             "no-output"),
            ("output cut short", {"pgm": (5, 3, [7] * 14)}, None, 1, "output-unreadable"),
            ("output not removable", {}, lambda s: os.mkdir(s.path(OUT_PGM)), 0,
             "earlier-output-kept"),
            ("input not writable", {}, lambda s: os.mkdir(s.path(IN_BMP)), 0,
             "input-not-written"),
        ]
        for name, tracer, prepare, runs, stopped in cases:
            with self.subTest(name):
                scene, rgb = frame_scene("failure-" + name.replace(" ", "-"), **tracer)
                if prepare:
                    prepare(scene)
                done, report = scene.run()
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assert_frame_as_it_came(scene, rgb, report[0])
                self.assertEqual(len(scene.tracer_runs()), runs)
                self.assertEqual(report[0]["stopped"], stopped)
                self.assertIn(b"quilvex-host: frame 0 left as it came after ", done.stderr)
                if name != "input not writable":
                    self.assertTrue(os.path.isfile(scene.path(IN_BMP)))

    def test_a_tracer_that_faults_ends_at_once_and_its_rendering_is_refused(self):
        # Its greymap is written before the fault. Held by a debugger or an
        # error dialog, it would keep the frame for the whole 10 s wait.
        scene, rgb = frame_scene("failure-fault", fault=1)
        done, report = scene.run()
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assert_frame_as_it_came(scene, rgb, report[0])
        self.assertEqual(report[0]["stopped"], "output-refused")
        self.assertLess(report[0]["ms"], 5000)

    def test_a_later_frame_never_shows_an_earlier_rendering(self):
        # The stream keeps the first frame's size: a later frame of another
        # size is cut, or filled out with black.
        w, h = 4, 2
        frames = [(bytes([16 + 20 * f + i for i in range(8)]), bytes([100 + f] * 8),
                   bytes([150 - f] * 8)) for f in range(2)]
        cases = [("same size", (4, 2), []), ("rendering smaller", (2, 1), []),
                 ("rendering larger", (6, 3), ["--max", "6x3"])]
        for name, (rw, rh), options in cases:
            with self.subTest(name):
                scene = Scene("failure-earlier-rendering-" + name.replace(" ", "-"))
                scene.install_tracer(pgm=(rw, rh, [200] * (rw * rh)), pgm_calls=1)
                write_file(scene.path("in.y4m"), encode_y4m(w, h, frames))
                done, report = scene.run(*options, input_name="in.y4m", output_name="out.y4m")
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual([r["answer"] for r in report], [1, 0])
                self.assertEqual([r["stopped"] for r in report], [None, "no-output"])
                self.assertTrue(report[1]["request_as_came"])
                header, out = decode_y4m(read_file(scene.path("out.y4m")))
                self.assertIn("W%d H%d " % (rw, rh), header)
                self.assertEqual(out[0], bytes([16 + (200 * 16 * 219 + 2048) // 4096] * (rw * rh))
                                 + bytes([128] * (2 * rw * rh)))
                fitted = b""
                for plane, black in zip(frames[1], (16, 128, 128)):
                    fitted += bytes(plane[y * w + x] if x < w and y < h else black
                                    for y in range(rh) for x in range(rw))
                self.assertEqual(out[1], fitted)


class TimeoutTest(unittest.TestCase):
    def test_tracer_past_the_wait_is_ended_and_the_frame_kept(self):
        scene, rgb = frame_scene("timeout", sleep_ms=13000)
        done, report = scene.run()
        returned = time.monotonic()
        self.assertEqual(done.returncode, 0, done.stderr)
        FailureTest.assert_frame_as_it_came(self, scene, rgb, report[0])
        self.assertGreaterEqual(report[0]["ms"], 9500)
        self.assertLess(report[0]["ms"], 12500)
        # Its greymap was written before the sleep, but it had not ended.
        self.assertEqual(report[0]["stopped"], "output-refused")
        # The call returns about 10 s after the tracer started; one left
        # running would leave its mark 3 s later.
        wait_until(returned + 6)
        runs = scene.tracer_runs()
        self.assertEqual(len(runs), 1)
        self.assertFalse(runs[0]["survived"])


class HostEndTest(unittest.TestCase):
    def test_the_tracer_ends_with_a_host_killed_mid_frame(self):
        for name, sleep_ms in [("busy", 4000), ("hung", 600000)]:
            with self.subTest(name):
                scene, _ = frame_scene("host-end-" + name, sleep_ms=sleep_ms)
                host = scene.start()
                started = os.path.join(scene.plugin_dir, "log", "001.txt")
                deadline = time.monotonic() + 60
                while not os.path.exists(started) and time.monotonic() < deadline:
                    time.sleep(0.01)
                self.assertTrue(os.path.exists(started))
                time.sleep(0.2)
                self.assertEqual(len(scene.processes()), 2)
                host.kill()
                host.wait()
                deadline = time.monotonic() + 3
                while scene.processes() and time.monotonic() < deadline:
                    time.sleep(0.01)
                self.assertEqual(scene.processes(), [])
                if sleep_ms < 60000:
                    # A tracer that ran on would leave its mark once its sleep is over.
                    time.sleep(sleep_ms / 1000)
                    self.assertFalse(scene.tracer_runs()[0]["survived"])


class SearchTest(unittest.TestCase):
    def test_tracer_in_the_current_directory_is_never_run(self):
        for name, beside_plugin in [("only there", False), ("also beside the plug-in", True)]:
            with self.subTest(name):
                scene, _ = frame_scene("search-" + name.replace(" ", "-"),
                                       installed=beside_plugin)
                scene.install_tracer(directory=scene.work, pgm=(2, 2, [9, 9, 9, 9]))
                done, report = scene.run()
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(scene.tracer_runs(scene.work), [])
                self.assertEqual(report[0]["answer"], 1 if beside_plugin else 0)
                self.assertEqual(len(scene.tracer_runs()), 1 if beside_plugin else 0)


    def test_a_plugin_folder_ending_in_a_backslash_trail_byte_is_searched(self):
        # In code page 932 the second byte of 表 is a backslash's.
        scene, _ = frame_scene("search-shift-jis", plugin_folder="plugins表")
        done, report = scene.run(env={"LC_ALL": "ja_JP.UTF-8"})
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(report[0]["answer"], 1)
        self.assertEqual(len(scene.tracer_runs()), 1)

    def test_a_plugin_folder_outside_the_code_page_runs_no_tracer(self):
        # The host reaches the module through a path relative to its work
        # directory; the module's full path has a character that the code
        # page lacks. Code page 932 writes ü as u, naming the folder beside
        # it, whose tracer must not be run either.
        cases = [("umlaut", "avü", "ja_JP.UTF-8", "avu"), ("kanji", "av日本", "C.UTF-8", None)]
        for name, top, locale, look_alike in cases:
            with self.subTest(name):
                scene, _ = frame_scene("search-outside-" + name, plugin_folder=top + "/plugins",
                                       work_folder=top + "/work")
                scene.module_argument = "..\\plugins\\quilvex.auf"
                if look_alike:
                    other = os.path.join(scene.root, look_alike, "plugins")
                    os.makedirs(other)
                    scene.install_tracer(directory=other, pgm=(2, 2, [9, 9, 9, 9]))
                done, report = scene.run(env={"LC_ALL": locale})
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual((report[0]["answer"], report[0]["stopped"]), (0, "no-output"))
                self.assertTrue(report[0]["request_as_came"])
                self.assertEqual(scene.tracer_runs(), [])
                if look_alike:
                    self.assertEqual(scene.tracer_runs(other), [])


class SharedFolderTest(unittest.TestCase):
    def test_two_hosts_in_one_folder_each_get_their_own_frames(self):
        # The tracer echoes its input, slowly: a run that read another run's
        # input, or whose output another run took, shows a wrong frame.
        scene = Scene("shared-folder")
        scene.install_tracer(echo_ms=60, log=0)
        w, h, count = 8, 6, 30
        for name, base in [("a", 40), ("b", 140)]:
            frames = [(bytes([base + 3 * f] * (w * h)), bytes([128] * (w * h)),
                       bytes([128] * (w * h))) for f in range(count)]
            write_file(scene.path("in-%s.y4m" % name), encode_y4m(w, h, frames))
        alone = {}
        for name in "ab":
            done, report = scene.run(input_name="in-%s.y4m" % name,
                                     output_name="alone-%s.y4m" % name)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual([r["answer"] for r in report], [1] * count)
            alone[name] = decode_y4m(read_file(scene.path("alone-%s.y4m" % name)))[1]
        self.assertEqual(len(set(alone["a"] + alone["b"])), 2 * count)

        results = scene.run_together([("in-%s.y4m" % n, "together-%s.y4m" % n,
                                       "together-%s.jsonl" % n) for n in "ab"])
        for name, (status, stderr) in zip("ab", results):
            with self.subTest(name):
                self.assertEqual(status, 0, stderr)
                report = read_json_lines(scene.path("together-%s.jsonl" % name))
                self.assertEqual([r["answer"] for r in report], [1] * count)
                out = decode_y4m(read_file(scene.path("together-%s.y4m" % name)))[1]
                self.assertEqual(out, alone[name])


class MissingTrackbarTest(unittest.TestCase):
    def test_missing_name_shows_the_japanese_box_and_reads_zero(self):
        scene, _ = frame_scene("missing-trackbar")
        done, report = scene.run("--rename-track", "scale=Scale", env={"LC_ALL": "ja_JP.UTF-8"})
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(report[0]["boxes"],
                         [{"caption": "エラー", "text": "track scale は存在しません"}])
        self.assertEqual(report[0]["answer"], 1)
        self.assertEqual(scene.tracer_runs()[0]["command"],
                         command_line(DEFAULT_OPTIONS.replace("1.00", "0.00")))


if __name__ == "__main__":
    unittest.main()
