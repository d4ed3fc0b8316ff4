"""The 32-bit tracer against the 64-bit one under Wine, on the 1920x1080
frames: whole-process time and the tracer's own stage split (--timings), with
all threads and with one; then the whole frame through the stand-in host.

  tracers_bench.py WRITE_FRAMES WIN32_BUILD [RUNS]

Both tracers run in the 64-bit prefix, as on a 64-bit Windows. Whole-process
times under Wine include Wine's start of the process, which is slower for a
64-bit one than Windows' is: the in-process time is the fair comparison.
"""

import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

TIMINGS = re.compile(r"quilvex: timings: read ([0-9.]+) ms, trace ([0-9.]+) ms, write ([0-9.]+) ms")
TARGET = 0.75  # 64-bit in-process time over 32-bit, on the text page and the busy frame
TARGET_FRAMES = ("text page", "busy frame")
OPTIONS = ["--scale", "1.00", "--turdsize", "2", "--alphamax", "1.0", "--opttolerance", "0.2"]


def prefix_of(wine_run):
    with open(wine_run, encoding="utf-8") as f:
        return re.search(r"^export WINEPREFIX='([^']*)'", f.read(), re.M).group(1)


class Servers:
    """Keeps each prefix's Wine server up between runs (it would otherwise
    end with every process and start again with the next)."""

    def __init__(self, wine_runs):
        self.prefixes = [prefix_of(w) for w in wine_runs]
        for w, p in zip(wine_runs, self.prefixes):
            # Makes the prefix if need be; then a server that stays.
            env = dict(os.environ, WINEPREFIX=p)
            subprocess.run(["wineserver", "-k"], env=env, stderr=subprocess.DEVNULL)
            subprocess.run([w, "cmd", "/c", "exit"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            subprocess.run(["wineserver", "-w"], env=env)
            subprocess.run(["wineserver", "-p"], env=env, check=True)

    def close(self):
        for p in self.prefixes:
            subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=p))


def run_tracer(wine_run, tracer, frame, out, threads):
    """(whole-process ms, [read, trace, write] ms) of one run."""
    command = [wine_run, tracer, *OPTIONS, "-j", str(threads), "--timings", frame, "-g", "-o", out]
    # Files, not pipes: Wine's own processes, started with the first run,
    # would inherit a pipe and hold it open.
    with tempfile.TemporaryFile() as err:
        start = time.perf_counter()
        done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=err)
        ms = (time.perf_counter() - start) * 1e3
        err.seek(0)
        text = err.read().decode(errors="replace")
    found = TIMINGS.search(text)
    if done.returncode != 0 or not found:
        sys.exit("tracer failed on %s: %s" % (frame, text.strip()))
    return ms, [float(v) for v in found.groups()]


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def tracer_table(frames, tracers, wine_run, runs, tmp):
    """Prints the comparison; answers the rows that miss the target."""
    print("Tracer alone: quilvex.exe %s" % " ".join(OPTIONS))
    print("-j T --timings IN -g -o OUT, %d runs of each, the two taking turns." % runs)
    print("process: whole-process ms, median. in-process: read + trace + write as the tracer")
    print("measures them, median and best (other work on the machine only adds time), with the")
    print("best run's split. ratio: 64-bit over 32-bit, of the best in-process times, then of")
    print("the medians and of the whole-process medians. Target: best in-process ratio <= %.2f" % TARGET)
    print("on the %s. bound: the 64-bit best run's trace stage alone over the 32-bit best" %
          " and the ".join(TARGET_FRAMES))
    print("in-process time, the ratio were reading and writing free: above the target, no work on")
    print("the loops of those two stages (thresholding, accumulation) can meet it.")
    print()
    print("%-13s %7s %6s | %8s | %8s %8s | %6s %7s %7s | %s" %
          ("frame", "threads", "tracer", "process", "in med", "in best", "read", "trace", "write",
           "ratio best / median / process, bound"))
    missed = []
    for name, frame in frames:
        for threads in (0, 1):
            figures = {bits: [] for bits in tracers}
            outputs = {}
            for _ in range(runs):
                for bits, tracer in tracers.items():
                    out = os.path.join(tmp, "out%d.pgm" % bits)
                    figures[bits].append(run_tracer(wine_run, tracer, frame, out, threads))
                    outputs[bits] = read_bytes(out)
            same = outputs[32] == outputs[64]
            if not same:
                missed.append((name, "outputs differ"))
            summary = {}
            for bits in tracers:
                runs_of = figures[bits]
                best = min(runs_of, key=lambda f: sum(f[1]))
                summary[bits] = (statistics.median(f[0] for f in runs_of),
                                 statistics.median(sum(f[1]) for f in runs_of), sum(best[1]), best[1][1])
                ratio = ""
                if bits == 64:
                    r = [summary[64][i] / summary[32][i] for i in (2, 1, 0)] + [summary[64][3] / summary[32][2]]
                    met = r[0] <= TARGET if name in TARGET_FRAMES else None
                    ratio = "%.3f / %.3f / %.3f, %.3f %s" % (*r, {True: "yes", False: "NO", None: ""}[met])
                    if met is False:
                        missed.append((name, "all threads" if threads == 0 else "one thread"))
                    if not same:
                        ratio += " OUTPUTS DIFFER"
                print("%-13s %7s %6s | %8.1f | %8.1f %8.1f | %6.1f %7.1f %7.1f | %s" %
                      (name, "all" if threads == 0 else threads, "%d-bit" % bits, summary[bits][0],
                       summary[bits][1], summary[bits][2], *best[1], ratio))
            sys.stdout.flush()
    return missed


def host_table(frames, build, frame_count, tmp):
    """The plug-in's whole frame through the stand-in host, each tracer."""
    host = os.path.join(build, "standin-host", "quilvex-host.exe")
    auf = os.path.join(build, "plugin", "quilvex.auf")
    setups = [("32-bit, 32-bit prefix", os.path.join(build, "tracer", "quilvex.exe"), os.path.join(build, "wine-run")),
              ("32-bit, 64-bit prefix", os.path.join(build, "tracer", "quilvex.exe"),
               os.path.join(build, "win64", "wine-run")),
              ("64-bit, 64-bit prefix", os.path.join(build, "win64", "tracer", "quilvex.exe"),
               os.path.join(build, "win64", "wine-run"))]
    print()
    print("Whole frame through the stand-in host (export, tracer run, import) at the default")
    print("trackbars, the same frame %d times; ms of the frame callback, frames after the first." % frame_count)
    print("%-13s %-22s | %8s %8s %8s" % ("frame", "tracer", "median", "best", "first"))
    for name, frame in frames:
        stream = os.path.join(tmp, "frame.y4m")
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-loop", "1", "-i", frame, "-frames:v",
                        str(frame_count), "-pix_fmt", "yuv420p", "-f", "yuv4mpegpipe", stream], check=True)
        for label, tracer, wine_run in setups:
            scene = os.path.join(tmp, "host")
            shutil.rmtree(scene, ignore_errors=True)
            plugin_dir, work = os.path.join(scene, "plugin"), os.path.join(scene, "work")
            os.makedirs(plugin_dir)
            os.makedirs(work)
            shutil.copy(auf, plugin_dir)
            shutil.copy(tracer, plugin_dir)
            plugin = ("Z:" + os.path.join(plugin_dir, "quilvex.auf")).replace("/", "\\")
            with open(stream, "rb") as given, tempfile.TemporaryFile() as err:
                done = subprocess.run([wine_run, host, "--quiet", "--report", "report.jsonl", plugin, "-",
                                       "out.y4m"], cwd=work, stdin=given, stdout=subprocess.DEVNULL, stderr=err)
                err.seek(0)
                if done.returncode != 0:
                    sys.exit("host failed: " + err.read().decode(errors="replace"))
            with open(os.path.join(work, "report.jsonl"), encoding="utf-8") as f:
                report = [json.loads(line) for line in f if line.strip()]
            if {r["answer"] for r in report} != {1}:
                sys.exit("host: a frame was not traced with the %s tracer" % label)
            times = sorted(r["ms"] for r in report[1:])
            print("%-13s %-22s | %8.1f %8.1f %8.1f" %
                  (name, label, statistics.median(times), times[0], report[0]["ms"]))
            sys.stdout.flush()


def main():
    write_frames, build = sys.argv[1], os.path.abspath(sys.argv[2])
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 7
    tracers = {32: os.path.join(build, "tracer", "quilvex.exe"),
               64: os.path.join(build, "win64", "tracer", "quilvex.exe")}
    wine_run = os.path.join(build, "win64", "wine-run")
    for path in [*tracers.values(), wine_run, os.path.join(build, "wine-run")]:
        if not os.path.exists(path):
            sys.exit("%s is missing: build the Windows flavour with its 64-bit tracer" % path)
    tmp = tempfile.mkdtemp(prefix="quilvex-tracers-bench.")
    servers = Servers([wine_run, os.path.join(build, "wine-run")])
    try:
        listing = subprocess.run([write_frames, tmp], capture_output=True, text=True, check=True).stdout
        frames = [(line.split(" ", 1)[1], os.path.join(tmp, line.split(" ", 1)[0]))
                  for line in listing.splitlines()]
        print("quilvex.exe, 32-bit against 64-bit, under Wine in a 64-bit prefix; %dx%d frames, %d processors" %
              (1920, 1080, os.cpu_count()))
        missed = tracer_table(frames, tracers, wine_run, runs, tmp)
        host_table(frames, build, 20, tmp)
    finally:
        servers.close()
        shutil.rmtree(tmp, ignore_errors=True)
    print()
    print("missed: %s" % (", ".join("%s (%s)" % m for m in missed) if missed else "none"))
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
