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

Prints, for each thread count and launcher (the two taking turns), the
whole-process time and the tracer's own read + trace + write (--timings),
medians, and the sizes the tracer's table of descriptors was seen to have.
Targets (in-process medians, within 5% for the machine's noise): the same
time whichever launcher started the tracer, and with all threads never
slower than with fewer.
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


def find_process(marker, old):
    """The Windows process, begun after the pids in `old`, whose command line
    holds `marker`: Wine's start.exe starts the tracer as a process of its own,
    named by its Windows path."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) in old:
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
        self.old = {int(e) for e in os.listdir("/proc") if e.isdigit()}
        self.sizes = []
        self.done = threading.Event()

    def run(self):
        pid = None
        while not self.done.is_set():
            pid = pid or find_process(self.marker, self.old)
            size = table_size(pid) if pid else None
            if size and (not self.sizes or self.sizes[-1] != size):
                self.sizes.append(size)
            time.sleep(0.001)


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


def measure(wine_run, tracer, frame, tmp, runs):
    """Prints the table, the two launchers taking turns; answers the verdicts."""
    print()
    print("%-7s | %-38s | %-38s | %s" % ("", "launcher that closed its descriptors",
                                         "launcher leaving descriptor %d open" % HIGH_DESCRIPTOR,
                                         "closed"))
    print("%-7s | %7s %7s  %-22s | %7s %7s  %-22s | %s" % ("threads", "process", "in", "table seen",
                                                         "process", "in", "table seen", "/ open"))
    medians = {False: {}, True: {}}
    for threads in THREADS:
        figures = {False: [], True: []}
        for k in range(runs):
            for leave in (False, True):
                out = os.path.join(tmp, "out-%d-%d.pgm" % (k, leave))
                figures[leave].append(run_tracer(wine_run, tracer, frame, out, threads, leave))
        cells = []
        for leave in (False, True):
            process = statistics.median(f[0] for f in figures[leave])
            medians[leave][threads] = statistics.median(f[1] for f in figures[leave])
            tables = sorted({"->".join(map(str, f[2])) or "?" for f in figures[leave]})
            cells.append("%7.1f %7.1f  %-22s" % (process, medians[leave][threads], ",".join(tables)))
        print("%-7s | %s | %s | %.3f" % ("all" if threads == 0 else threads, cells[0], cells[1],
                                        medians[False][threads] / medians[True][threads]))
        sys.stdout.flush()
    worst = max(medians[False][t] / medians[True][t] for t in THREADS)
    alike = worst <= NOISE
    print("in-process time with the closed launcher at most %.3f of the other's (target <= %.2f: %s)" %
          (worst, NOISE, "met" if alike else "MISSED"))
    kept_up = True
    for leave in (False, True):
        fewer = min(medians[leave][t] for t in THREADS if t not in (0, 15))
        most = max(medians[leave][0], medians[leave][15])
        kept_up = kept_up and most <= fewer * NOISE
        print("%s: all threads / 15 at most %.1f ms in process, fewer at best %.1f: %.3f of it "
              "(target <= %.2f: %s)" % ("left open" if leave else "closed", most, fewer, most / fewer,
                                        NOISE, "met" if most <= fewer * NOISE else "MISSED"))
    return alike and kept_up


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
        met = measure(wine_run, tracer, frame, tmp, runs)
    finally:
        subprocess.run(["wineserver", "-k"], env=env)
        shutil.rmtree(tmp, ignore_errors=True)
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
