"""The stand-in host itself, driving the toy filter: picture and stream
formats, the size a filter leaves, message boxes, and refused input."""

import math
import os
import subprocess
import unittest

from support import (NO_TABLE, TOY, Scene, colour_pattern, decode_pnm, decode_y4m, decode_yc,
                     encode_bmp, encode_pgm, encode_ppm, encode_y4m, grey_pattern, read_file,
                     write_file)


def rounded(value):
    return int(math.floor(abs(value) + 0.5)) * (1 if value >= 0 else -1)


def host_y_from_grey(g):
    return rounded((g - 0.25) * 4096 / 255)


class HostInputTest(unittest.TestCase):
    def test_every_picture_format_comes_back_unchanged_when_the_filter_refuses(self):
        w, h = 5, 3
        rgb = colour_pattern(w, h)
        grey = grey_pattern(w, h)
        cases = [
            ("bmp24", "in.bmp", encode_bmp(w, h, rgb), "out.ppm", rgb),
            ("bmp32", "in.bmp", encode_bmp(w, h, rgb, bits=32), "out.ppm", rgb),
            ("bmp top-down", "in.bmp", encode_bmp(w, h, rgb, top_down=True), "out.ppm", rgb),
            ("ppm", "in.ppm", encode_ppm(w, h, rgb), "out.ppm", rgb),
            ("pgm", "in.pgm", encode_pgm(w, h, grey), "out.pgm", grey),
            ("ppm to bmp", "in.ppm", encode_ppm(w, h, rgb), "out.bmp", rgb),
        ]
        for name, input_name, data, output_name, expected in cases:
            with self.subTest(name):
                scene = Scene("input-" + name.replace(" ", "-"), TOY)
                write_file(scene.path(input_name), data)
                done, report = scene.run("--track", "level=0", input_name=input_name,
                                         output_name=output_name)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(report[0]["answer"], 0)
                self.assertTrue(report[0]["request_as_came"])
                out = read_file(scene.path(output_name))
                if output_name.endswith(".bmp"):
                    self.assertEqual(out, encode_bmp(w, h, expected))
                else:
                    _, ow, oh, samples = decode_pnm(out)
                    self.assertEqual((ow, oh), (w, h))
                    flat = bytes(v for p in expected for v in p) if output_name.endswith(
                        ".ppm") else bytes(expected)
                    self.assertEqual(samples, flat)

    def test_output_takes_the_size_and_buffer_the_filter_left(self):
        w, h = 5, 3
        grey = grey_pattern(w, h)
        for name, options in [("frame-sized buffers", []), ("larger buffers", ["--max", "9x7"])]:
            with self.subTest(name):
                scene = Scene("size-" + name.replace(" ", "-"), TOY)
                write_file(scene.path("in.pgm"), encode_pgm(w, h, grey))
                done, report = scene.run("--track", "level=3", *options, input_name="in.pgm",
                                         output_name="out.yc")
                self.assertEqual(done.returncode, 0, done.stderr)
                frame = report[0]
                self.assertEqual((frame["answer"], frame["width"], frame["height"]), (1, 3, 2))
                self.assertTrue(frame["exchanged"])
                self.assertTrue(frame["former_edit_intact"])
                self.assertFalse(frame["request_as_came"])
                ow, oh, pixels = decode_yc(read_file(scene.path("out.yc")))
                expected = [(4096 - host_y_from_grey(grey[y * w + x]), 0, 0)
                            for y in range(2) for x in range(3)]
                self.assertEqual((ow, oh, pixels), (3, 2, expected))


def limited_to_host(value, centre, span):
    return rounded((value - centre) * 4096 / span)


def host_to_limited(value, centre, span):
    return max(0, min(255, centre + rounded(value * span / 4096)))


class HostStreamTest(unittest.TestCase):
    def test_stream_comes_back_unchanged_through_files_and_pipes(self):
        w, h = 6, 4
        frames = [(bytes((16 + 7 * i + 40 * f) % 256 for i in range(w * h)),
                   bytes((16 + 3 * i) % 256 for i in range(w * h)),
                   bytes((240 - 5 * i) % 256 for i in range(w * h))) for f in range(2)]
        stream = encode_y4m(w, h, frames)
        for name, piped in [("files", False), ("pipes", True)]:
            with self.subTest(name):
                scene = Scene("stream-" + name, TOY)
                if piped:
                    done, report = scene.run("--track", "level=0", input_name="-",
                                             output_name="-", stdin=stream)
                    out = done.stdout
                else:
                    write_file(scene.path("in.y4m"), stream)
                    done, report = scene.run("--track", "level=0", input_name="in.y4m",
                                             output_name="out.y4m")
                    out = read_file(scene.path("out.y4m"))
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual([r["answer"] for r in report], [0, 0])
                self.assertEqual(out, stream)

    def test_subsampled_stream_takes_the_first_frame_size_and_converts_both_ways(self):
        w, h = 6, 4
        luma = bytes(16 + 9 * i for i in range(w * h))
        frames = [(luma, bytes([100] * 6), bytes([150] * 6))] * 2
        scene = Scene("stream-subsampled", TOY)
        write_file(scene.path("in.y4m"), encode_y4m(w, h, frames, colour="C420jpeg"))
        done, report = scene.run("--track", "level=3", input_name="in.y4m",
                                 output_name="out.y4m", quiet=False)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn(b"frame 1", done.stderr)
        header, out = decode_y4m(read_file(scene.path("out.y4m")))
        self.assertEqual(header, "YUV4MPEG2 W3 H2 F25:1 Ip A1:1 C420jpeg")
        inverted_luma = bytes(
            host_to_limited(4096 - limited_to_host(luma[y * w + x], 16, 219), 16, 219)
            for y in range(2) for x in range(3))
        cb = host_to_limited(-limited_to_host(100, 128, 224), 128, 224)
        cr = host_to_limited(-limited_to_host(150, 128, 224), 128, 224)
        self.assertEqual(out, [inverted_luma + bytes([cb] * 2) + bytes([cr] * 2)] * 2)


class HostBoxTest(unittest.TestCase):
    def test_message_box_is_read_in_the_ansi_code_page_and_closed(self):
        for name, options, title in [("previewing", [], "toy frame:0"),
                                     ("saving", ["--saving"], "toy")]:
            with self.subTest(name):
                scene = Scene("box-" + name, TOY)
                write_file(scene.path("in.pgm"), encode_pgm(2, 2, [0, 80, 160, 240]))
                done, report = scene.run("--track", "level=2", *options, input_name="in.pgm",
                                         output_name="out.pgm", env={"LC_ALL": "ja_JP.UTF-8"})
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(report[0]["boxes"],
                                 [{"caption": "エラー", "text": "track level は存在しません"}])
                self.assertEqual((report[0]["answer"], report[0]["title"]), (1, title))
                self.assertEqual(report[0]["saving_queries"], 1)


    def test_box_without_an_ok_button_is_answered_too(self):
        scene = Scene("box-yes-no", TOY)
        write_file(scene.path("in.pgm"), encode_pgm(2, 2, [0, 80, 160, 240]))
        done, report = scene.run("--track", "level=4", input_name="in.pgm",
                                 output_name="out.pgm", timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(report[0]["boxes"], [{"caption": "toy", "text": "go on?"}])
        self.assertEqual(report[0]["answer"], 1)


class HostErrorTest(unittest.TestCase):
    def test_bad_input_ends_with_one_line_and_a_failure_status(self):
        good = encode_pgm(5, 3, grey_pattern(5, 3))
        header = b"YUV4MPEG2 W4 H2 C444\n"
        cases = [
            # name, module, input bytes, options, output name, text expected
            ("not a module", "text", good, [], "out.pgm", "cannot load"),
            ("no table export", NO_TABLE, good, [], "out.pgm", "GetFilterTable"),
            ("unknown content", TOY, b"hello there", [], "out.pgm", "not a BMP"),
            ("bmp cut short", TOY, encode_bmp(4, 4, [(1, 2, 3)] * 16)[:70], [], "out.pgm",
             "cut short"),
            ("bmp of 8 bits", TOY, encode_bmp(4, 4, [(1, 2, 3)] * 16)[:28] + b"\x08" +
             b"\0" * 80, [], "out.pgm", "bits per pixel"),
            ("pgm raster cut short", TOY, good[:-2], [], "out.pgm", "cut short"),
            ("pgm of no size", TOY, b"P5\n0 3\n255\n", [], "out.pgm", "0x3"),
            ("stream frame cut short", TOY, header + b"FRAME\n" + b"\x10" * 20, [], "out.y4m",
             "cut short"),
            ("stream of 4:2:2", TOY, b"YUV4MPEG2 W4 H2 C422\n", [], "out.y4m", "422"),
            ("stream without a size", TOY, b"YUV4MPEG2 H2 C444\n", [], "out.y4m", "size"),
            ("frame beyond --max", TOY, good, ["--max", "4x3"], "out.pgm", "larger than --max"),
            ("unknown option", TOY, good, ["--bogus"], "out.pgm", "unknown option --bogus"),
            ("unknown trackbar", TOY, good, ["--track", "nope=1"], "out.pgm", "nope"),
            ("unknown output format", TOY, good, [], "out.xyz", "out.xyz"),
            ("bad --max", TOY, good, ["--max", "0x3"], "out.pgm", "--max"),
            ("huge --max", TOY, good, ["--max", "20000x20000"], "out.pgm", "too large"),
            ("filter crashes", TOY, good, ["--track", "level=5"], "out.pgm", "0xC0000005"),
        ]
        for name, module, data, options, output_name, text in cases:
            with self.subTest(name):
                scene_name = "error-" + name.replace(" ", "-").replace(":", "")
                if module == "text":
                    scene = Scene(scene_name, TOY)
                    write_file(scene.module, b"this is no module\n")
                else:
                    scene = Scene(scene_name, module)
                write_file(scene.path("in.bin"), data)
                done, _ = scene.run(*options, input_name="in.bin", output_name=output_name,
                                    timeout=60)
                self.assertNotEqual(done.returncode, 0)
                lines = done.stderr.decode("utf-8", "replace").splitlines()
                self.assertEqual(len(lines), 1, lines)
                self.assertTrue(lines[0].startswith("quilvex-host: "), lines[0])
                self.assertIn(text, lines[0])

    def test_help_prints_the_usage_and_succeeds(self):
        scene = Scene("help", TOY)
        for word in ["--help", "-h"]:
            with self.subTest(word):
                done, report = scene.run(word, input_name="absent.pgm", output_name="out.pgm",
                                         timeout=60)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stderr, b"")
                self.assertTrue(done.stdout.startswith(b"usage: quilvex-host "), done.stdout)
                self.assertIn(b"--track NAME=VALUE", done.stdout)
                self.assertEqual((report, os.listdir(scene.work)), ([], []))

    def test_missing_input_file(self):
        scene = Scene("error-missing-input", TOY)
        done, _ = scene.run(input_name="absent.pgm", output_name="out.pgm", timeout=60)
        self.assertNotEqual(done.returncode, 0)
        self.assertIn(b"quilvex-host: cannot open absent.pgm", done.stderr)


if __name__ == "__main__":
    unittest.main()
