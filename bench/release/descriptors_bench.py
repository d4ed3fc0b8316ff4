"""The 64-bit tracer under Wine with every thread against fewer, on the busy
1920x1080 frame, started by a launcher that closed its descriptors and by one
that left a descriptor open high up (so the tracer's table of descriptors
starts large). A 64-bit Wine process takes about four descriptors a thread,
and when its table must grow while it runs several threads the kernel waits
for every processor first (tens of milliseconds), stalling whatever opens a
descriptor meanwhile.

  descriptors_bench.py WRITE_FRAMES WIN32_BUILD [RUNS [TRACER]]

TRACER, another 64-bit quilvex.exe in place of the build's, for figures of
an older one.

Prints, for each launcher and thread count, the whole-process time and the
tracer's own read + trace + write (--timings), medians, and the size of the
tracer's table of descriptors as first and last seen. Target: with all
threads never slower than with fewer (in-process medians, within 5% for the
machine's noise).
"""

import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

OPTIONS = ["--scale", "1.00", "--turdsize", "2", "--alphamax", "1.0", "--opttolerance", "0.2"]
TIMINGS = re.compile(r"quilvex: timings: read ([0-9.]+) ms, trace ([0-9.]+) ms, write ([0-9.]+) ms")
THREADS = (1, 4, 8, 14, 15, 0)
NOISE = 1.05
HIGH_DESCRIPTOR = 300


def prefix_of(wine_run):
    with open(wine_run, encoding="utf-8") as f:
        return re.search(r"^export WINEPREFIX='([^']*)'", f.read(), re.M).group(1)


def table_size(pid):
    try:
        with open("/proc/%d/status" % pid, encoding="utf-8") as f:
            return int(re.search(r"^FDSize:\s+(\d+)", f.read(), re.M).group(1))
    except (OSError, AttributeError):
        return None


def find_process(marker):
    """The Windows process whose command line holds `marker`: Wine's start.exe
    starts the tracer as a process of its own, named by its Windows path."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                line = f.read()
        except OSError:
            continue
        program = line.split(b"\0")[0]
        if marker in line and b"\\" in program and program.endswith(b".exe") and \
                not program.endswith(b"\\start.exe"):
            return int(entry)
    return None


class TableWatch(threading.Thread):
    """Samples the table size of the process that writes `marker`."""

    def __init__(self, marker):
        super().__init__(daemon=True)
        self.marker = marker.encode()
        self.sizes = []
        self.done = threading.Event()

    def run(self):
        pid = None
        while not self.done.is_set():
            pid = pid or find_process(self.marker)
            size = table_size(pid) if pid else None
            if size and (not self.sizes or self.sizes[-1] != size):
                self.sizes.append(size)
            time.sleep(0.0005)


def run_tracer(wine_run, tracer, frame, out, threads, leave_descriptor):
    """(whole-process ms, in-process ms, table sizes seen) of one run."""
    command = [wine_run, tracer, *OPTIONS, "-j", str(threads), "--timings", frame, "-g", "-o", out]
    held = None
    if leave_descriptor:
        held = os.open(os.devnull, os.O_RDONLY)
        os.dup2(held, HIGH_DESCRIPTOR)
        os.close(held)
        os.set_inheritable(HIGH_DESCRIPTOR, True)
    watch = TableWatch(os.path.basename(out))
    watch.start()
    try:
        # Files, not pipes: Wine's own processes would hold a pipe open.
        with tempfile.TemporaryFile() as err:
            start = time.perf_counter()
            done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=err,
                                  close_fds=not leave_descriptor)
            ms = (time.perf_counter() - start) * 1e3
            err.seek(0)
            text = err.read().decode(errors="replace")
    finally:
        watch.done.set()
        watch.join()
        if leave_descriptor:
            os.close(HIGH_DESCRIPTOR)
    found = TIMINGS.search(text)
    if done.returncode != 0 or not found:
        sys.exit("tracer failed: %s" % text.strip())
    return ms, sum(float(v) for v in found.groups()), watch.sizes


def measure(wine_run, tracer, frame, tmp, runs, leave_descriptor):
    """Prints one launcher's table; answers whether all threads kept up."""
    print()
    print("launcher %s" % ("leaving descriptor %d open" % HIGH_DESCRIPTOR if leave_descriptor
                           else "that closed its descriptors (close_fds)"))
    print("%-8s | %8s %8s | %s" % ("threads", "process", "in", "descriptor table, first -> last seen"))
    medians = {}
    for threads in THREADS:
        figures = [run_tracer(wine_run, tracer, frame, os.path.join(tmp, "out-%d.pgm" % k),
                              threads, leave_descriptor) for k in range(runs)]
        process = statistics.median(f[0] for f in figures)
        inside = statistics.median(f[1] for f in figures)
        medians[threads] = inside
        tables = sorted({" -> ".join(map(str, f[2])) or "?" for f in figures})
        print("%-8s | %8.1f %8.1f | %s" % ("all" if threads == 0 else threads, process, inside,
                                             ", ".join(tables)))
        sys.stdout.flush()
    fewer = min(medians[t] for t in THREADS if t not in (0, 15))
    worst = max(medians[0], medians[15])
    met = worst <= fewer * NOISE
    print("all threads / 15 at most %.1f ms in process, fewer at best %.1f: %.3f of it (target <= %.2f: %s)" %
          (worst, fewer, worst / fewer, NOISE, "met" if met else "MISSED"))
    return met


def main():
    write_frames, build = sys.argv[1], os.path.abspath(sys.argv[2])
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 9
    tracer = sys.argv[4] if len(sys.argv) > 4 else os.path.join(build, "win64", "tracer", "quilvex.exe")
    wine_run = os.path.join(build, "win64", "wine-run")
    for path in (tracer, wine_run):
        if not os.path.exists(path):
            sys.exit("%s is missing: build the Windows flavour with its 64-bit tracer" % path)
    tmp = tempfile.mkdtemp(prefix="quilvex-descriptors-bench.")
    env = dict(os.environ, WINEPREFIX=prefix_of(wine_run))
    try:
        # One server for every run, which would otherwise end with each.
        subprocess.run(["wineserver", "-k"], env=env, stderr=subprocess.DEVNULL)
        subprocess.run([wine_run, "cmd", "/c", "exit"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], env=env)
        subprocess.run(["wineserver", "-p"], env=env, check=True)
        listing = subprocess.run([write_frames, tmp], capture_output=True, text=True, check=True).stdout
        frame = next(os.path.join(tmp, line.split(" ", 1)[0]) for line in listing.splitlines()
                     if line.endswith(" busy frame"))
        print("%s under Wine, busy 1920x1080 frame, %d processors; %s" %
              (tracer, os.cpu_count(), " ".join(OPTIONS)))
        print("-j T --timings IN -g -o OUT; ms, medians of %d runs; in: read + trace + write as the" % runs)
        print("tracer measures them. all: -j 0, one thread per processor.")
        met = [measure(wine_run, tracer, frame, tmp, runs, leave) for leave in (False, True)]
    finally:
        subprocess.run(["wineserver", "-k"], env=env)
        shutil.rmtree(tmp, ignore_errors=True)
    return 0 if all(met) else 1


if __name__ == "__main__":
    sys.exit(main())
