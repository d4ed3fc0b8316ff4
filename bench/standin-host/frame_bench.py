"""Whole-frame cost of the plug-in at 1920x1080 under the stand-in host and
Wine, with a fake tracer that answers at once; then the stages alone.

  frame_bench.py WINE_RUN HOST AUF FAKE_TRACER STAGE_BENCH SCRATCH [FRAMES]
"""

import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile


def main():
    wine_run, host, auf, tracer, stage_bench, scratch = sys.argv[1:7]
    frames = int(sys.argv[7]) if len(sys.argv) > 7 else 60
    width, height = 1920, 1080
    shutil.rmtree(scratch, ignore_errors=True)
    plugin_dir = os.path.join(scratch, "plugin")
    work = os.path.join(scratch, "work")
    os.makedirs(plugin_dir)
    os.makedirs(work)
    shutil.copy(auf, plugin_dir)
    shutil.copy(tracer, os.path.join(plugin_dir, "quilvex.exe"))
    answer = b"P5\n%d %d 255\n" % (width, height) + bytes(range(256)) * (width * height // 256)
    with open(os.path.join(plugin_dir, "answer.pgm"), "wb") as f:
        f.write(answer)
    with open(os.path.join(plugin_dir, "fake_tracer.ctl"), "w") as f:
        f.write("log=0\npgm=answer.pgm\n")

    luma = bytes((x * 7) % 220 + 16 for x in range(width)) * height
    chroma = bytes([128]) * (width * height // 4)
    stream = b"YUV4MPEG2 W%d H%d F25:1 Ip A1:1 C420jpeg\n" % (width, height)
    stream += (b"FRAME\n" + luma + chroma + chroma) * frames

    plugin_path = "Z:" + os.path.abspath(os.path.join(plugin_dir, os.path.basename(auf)))
    plugin_path = plugin_path.replace("/", "\\")
    # Files, not pipes: a Wine server started here would hold a pipe open.
    with tempfile.TemporaryFile() as given, tempfile.TemporaryFile() as err:
        given.write(stream)
        given.seek(0)
        done = subprocess.run([wine_run, host, "--quiet", "--report", "report.jsonl",
                               plugin_path, "-", "-"], cwd=work, stdin=given,
                              stdout=subprocess.DEVNULL, stderr=err)
        err.seek(0)
        if done.returncode != 0:
            sys.exit("host failed: " + err.read().decode(errors="replace"))
    with open(os.path.join(work, "report.jsonl")) as f:
        report = [json.loads(line) for line in f]
    # The first frame also pays for the first start of the tracer's image.
    times = sorted(r["ms"] for r in report[1:])
    answers = {r["answer"] for r in report}
    print("whole frame, 1920x1080, %d frames after the first (answers %s)" %
          (len(times), sorted(answers)))
    print("%-34s median %8.2f ms   min %8.2f ms   p90 %8.2f ms   first %8.2f ms" %
          ("frame callback (export+run+import)", statistics.median(times), times[0],
           times[int(len(times) * 0.9)], report[0]["ms"]))
    sys.stdout.flush()

    stage_dir = os.path.join(scratch, "stages")
    os.makedirs(stage_dir)
    shutil.copy(tracer, os.path.join(stage_dir, "fake_tracer.exe"))
    tracer_path = ("Z:" + os.path.abspath(os.path.join(stage_dir, "fake_tracer.exe"))).replace(
        "/", "\\")
    done = subprocess.run([wine_run, stage_bench, tracer_path, str(frames)], cwd=stage_dir)
    sys.exit(done.returncode)


if __name__ == "__main__":
    main()
