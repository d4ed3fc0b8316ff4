"""scripts/trace-video: a clip traced end to end with trackbars passed
through, by the 64-bit tracer and by the 32-bit one alike, and bad input
refused with one line and nothing written."""

import json
import os
import shutil
import subprocess
import sys
import tempfile

import fixtures

ROOT, BUILD = sys.argv[1], sys.argv[2]
SCRIPT = os.path.join(ROOT, "scripts", "trace-video")


def make_clip(path, width, height, frames):
    """Orange (background) with a navy box (ink) sliding right, losslessly."""
    subprocess.run(
        ["ffmpeg", "-nostdin", "-v", "error", "-y", "-filter_complex",
         "color=c=0xff8000:s=%dx%d:rate=25[bg];color=c=0x000080:s=32x32:rate=25[box];"
         "[bg][box]overlay=x='8+50*t':y=16" % (width, height),
         "-frames:v", str(frames), "-c:v", "ffv1", path],
        check=True,
    )


class TraceVideo(fixtures.ReleaseCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="quilvex-video-test.")
        cls.clip = os.path.join(cls.tmp, "clip.mkv")
        make_clip(cls.clip, 96, 64, 5)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def fresh_dir(self, name):
        path = os.path.join(self.tmp, name)
        os.mkdir(path)
        return path

    def run_script(self, *args, build=BUILD):
        return subprocess.run([SCRIPT, *args, "--build", build], capture_output=True, text=True, timeout=600)

    def test_every_frame_is_traced_at_the_chosen_scale(self):
        # name, trackbar args, expected output size, where the box's middle lies at frame 2
        cases = [("default.mp4", [], (96, 64), (28, 32)),
                 ("half.mkv", ["--track", "scale=50", "--track=turdsize=10"], (48, 32), (14, 16)),
                 ("32-bit.mp4", ["--tracer32"], (96, 64), (28, 32))]
        for name, tracks, size, ink in cases:
            with self.subTest(name=name):
                out_dir = self.fresh_dir(name + ".d")
                out = os.path.join(out_dir, name)
                report = os.path.join(self.tmp, name + ".jsonl")
                run = self.run_script(self.clip, out, *tracks, "--report", report)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(os.listdir(out_dir), [name])
                self.assertEqual(fixtures.frame_count(out), size + (5,))
                with open(report, encoding="utf-8") as f:
                    frames = [json.loads(line) for line in f if line.strip()]
                self.assertEqual([f["answer"] for f in frames], [1] * 5)
                self.assertIn("frames:    5", run.stdout)
                self.assertIn("tracer:    %s" % ("32-bit" if "--tracer32" in tracks else "64-bit"), run.stdout)
                self.assertRegex(run.stdout, r"per frame: mean [0-9.]+ ms, worst [0-9]+ ms")
                width, height, rows = fixtures.decode_frame(out, 2)
                # Orange is light, so it turns white; the navy box turns black; no colour survives.
                self.assertGrey(rows, 12)
                self.assertShade(rows, ink[0], ink[1], 0, 24)
                self.assertShade(rows, width - 3, 3, 255, 24)

    def test_both_tracers_give_the_same_frames(self):
        # Raw frames out, so no encoder stands between the two.
        outs = []
        for bits, args in [(64, []), (32, ["--tracer32"])]:
            out = os.path.join(self.fresh_dir("same-%d" % bits), "out.y4m")
            run = self.run_script(self.clip, out, "--track", "scale=150", *args)
            self.assertEqual(run.returncode, 0, run.stderr)
            with open(out, "rb") as f:
                outs.append(f.read())
        self.assertEqual(outs[0].count(b"FRAME"), 5)
        self.assertTrue(outs[0] == outs[1], "the 64-bit and 32-bit tracers drew different frames")

    def test_the_output_size_is_the_written_videos(self):
        # A rendering of 101x67 is padded to even for the encoder.
        clip = os.path.join(self.tmp, "two.mkv")
        make_clip(clip, 96, 64, 2)
        out = os.path.join(self.fresh_dir("odd"), "odd.mp4")
        run = self.run_script(clip, out, "--track", "scale=105")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(fixtures.frame_count(out), (102, 68, 2))
        self.assertIn("frames:    2 (96x64 in, 102x68 out)", run.stdout)

    def test_a_failing_encoder_is_named_and_nothing_is_written(self):
        # An ffmpeg that fails as a full disk would once it encodes, while
        # the decoder and the host before it only see their pipe close.
        fake = self.fresh_dir("full-disk-ffmpeg")
        with open(os.path.join(fake, "ffmpeg"), "w") as f:
            f.write("#!/bin/sh\n"
                    "case \" $* \" in *\" -progress \"*)\n"
                    "  head -c 100 >/dev/null\n"
                    "  echo \"[out#0/mp4] Error writing trailer: No space left on device\" >&2\n"
                    "  exit 1 ;;\n"
                    "esac\n"
                    "exec %s \"$@\"\n" % shutil.which("ffmpeg"))
        os.chmod(os.path.join(fake, "ffmpeg"), 0o755)
        out_dir = self.fresh_dir("full-disk-out")
        environment = dict(os.environ, PATH=fake + os.pathsep + os.environ["PATH"])
        run = subprocess.run([SCRIPT, self.clip, os.path.join(out_dir, "out.mp4"), "--build", BUILD],
                             capture_output=True, text=True, timeout=600, env=environment)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stderr.strip().splitlines(), [
            "trace-video: %s: encoding failed: Error writing trailer: No space left on device"
            % os.path.join(out_dir, "out.mp4")])
        self.assertEqual(os.listdir(out_dir), [])

    def test_bad_input_gets_one_line_and_leaves_nothing(self):
        not_video = os.path.join(self.tmp, "notes.mp4")
        with open(not_video, "w") as f:
            f.write("not a video\n")
        cases = [
            ("not a video", [not_video, "out.mp4"], "not a video ffmpeg can read"),
            ("missing input", [os.path.join(self.tmp, "absent.mp4"), "out.mp4"], "no such file"),
            ("input is a folder", [self.tmp, "out.mp4"], "is a folder, not a video"),
            ("unknown trackbar", [self.clip, "out.mp4", "--track", "speed=3"], "no trackbar named"),
            ("value out of range", [self.clip, "out.mp4", "--track", "scale=1001"], "from 1 to 1000"),
            ("value not a number", [self.clip, "out.mp4", "--track", "alphamax=1.5"], "integer"),
            ("no such folder", [self.clip, "nowhere/out.mp4"], "does not exist"),
            ("output is the input", [self.clip, self.clip], "overwrite the input"),
            ("unknown container", [self.clip, "out.nosuchformat"], "cannot write this kind of file"),
        ]
        for label, args, why in cases:
            with self.subTest(label):
                out_dir = self.fresh_dir("bad-" + label.replace(" ", "-"))
                before = sorted(os.listdir(self.tmp))
                run = subprocess.run([SCRIPT, *args, "--build", BUILD], cwd=out_dir, capture_output=True, text=True)
                self.assertNotEqual(run.returncode, 0)
                self.assertEqual(len(run.stderr.splitlines()), 1, run.stderr)
                self.assertTrue(run.stderr.startswith("trace-video: "), run.stderr)
                self.assertIn(why, run.stderr)
                self.assertEqual(os.listdir(out_dir), [])
                self.assertEqual(sorted(os.listdir(self.tmp)), before)

    def test_a_tracer_that_fails_every_frame_writes_nothing(self):
        # A build whose 64-bit quilvex.exe is a program that refuses the
        # tracer's command line; its 32-bit one is the real tracer.
        broken = self.fresh_dir("broken-build")
        for sub, name, source in [("plugin", "quilvex.auf", "plugin/quilvex.auf"),
                                  ("tracer", "quilvex.exe", "tracer/quilvex.exe"),
                                  ("win64/tracer", "quilvex.exe", "standin-host/quilvex-host.exe"),
                                  ("standin-host", "quilvex-host.exe", "standin-host/quilvex-host.exe"),
                                  (".", "wine-run", "wine-run"), ("win64", "wine-run", "win64/wine-run")]:
            os.makedirs(os.path.join(broken, sub), exist_ok=True)
            shutil.copy2(os.path.join(BUILD, source), os.path.join(broken, sub, name))
        out_dir = self.fresh_dir("broken-out")
        run = self.run_script(self.clip, os.path.join(out_dir, "out.mp4"), build=broken)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stderr.strip().splitlines(), [
            "trace-video: %s: the tracer failed on every frame (5 no-output); nothing written"
            % self.clip])
        self.assertEqual(os.listdir(out_dir), [])
        # The switch reaches the other tracer.
        run = self.run_script(self.clip, os.path.join(out_dir, "out.mp4"), "--tracer32", build=broken)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(os.listdir(out_dir), ["out.mp4"])


if __name__ == "__main__":
    fixtures.main()
