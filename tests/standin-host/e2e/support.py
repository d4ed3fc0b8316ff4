"""Runs the stand-in host under Wine in a scratch directory of its own and
reads back what it, the plug-in and the fake tracer left behind."""

import json
import os
import re
import shutil
import struct
import subprocess
import tempfile
import time

WINE_RUN = os.environ.get("QUILVEX_WINE_RUN", "")
HOST = os.environ.get("QUILVEX_HOST", "")
TOY = os.environ.get("QUILVEX_TOY", "")
NO_TABLE = os.environ.get("QUILVEX_NO_TABLE", "")
AUF = os.environ.get("QUILVEX_AUF", "")
FAKE_TRACER = os.environ.get("QUILVEX_FAKE_TRACER", "")
SCRATCH = os.environ.get("QUILVEX_SCRATCH", "/tmp/quilvex-host-e2e")

IN_BMP = "__tmp_quilvex_in__.bmp"
OUT_PGM = "__tmp_quilvex_out__.pgm"


def windows_path(path):
    """The Z: drive of a Wine prefix is the Unix root."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Scene:
    """plugin/ holds the module (and the tracer, if installed); work/ is the
    host's current directory."""

    def __init__(self, name, module=None, plugin_folder="plugin", work_folder="work"):
        self.root = os.path.join(SCRATCH, name)
        shutil.rmtree(self.root, ignore_errors=True)
        self.plugin_dir = os.path.join(self.root, plugin_folder)
        self.work = os.path.join(self.root, work_folder)
        os.makedirs(self.plugin_dir)
        os.makedirs(self.work)
        module = module or AUF
        self.module = os.path.join(self.plugin_dir, os.path.basename(module))
        shutil.copy(module, self.module)
        # How the host is told where the module is; a path relative to the
        # work directory reaches a module whose full path the host's code
        # page cannot write.
        self.module_argument = windows_path(self.module)

    def install_tracer(self, directory=None, pgm=None, **settings):
        """A fake tracer as quilvex.exe; `pgm` is (width, height, bytes)."""
        directory = directory or self.plugin_dir
        shutil.copy(FAKE_TRACER, os.path.join(directory, "quilvex.exe"))
        lines = []
        if pgm is not None:
            write_file(os.path.join(directory, "answer.pgm"), encode_pgm(*pgm))
            lines.append("pgm=answer.pgm")
        lines += ["%s=%s" % item for item in settings.items()]
        write_file(os.path.join(directory, "fake_tracer.ctl"), "\n".join(lines).encode() + b"\n")

    def tracer_runs(self, directory=None):
        """Each run's notes (command, path, cwd) and the picture it was given."""
        log = os.path.join(directory or self.plugin_dir, "log")
        runs = []
        if not os.path.isdir(log):
            return runs
        for name in sorted(n for n in os.listdir(log) if n.endswith(".txt")):
            stem = os.path.join(log, name[:-4])
            notes = {}
            with open(stem + ".txt", encoding="latin-1") as f:
                for line in f.read().splitlines():
                    key, _, value = line.partition("=")
                    notes[key] = value
            notes["bmp"] = read_file(stem + ".bmp") if os.path.exists(stem + ".bmp") else b""
            notes["survived"] = os.path.exists(stem + ".survived")
            runs.append(notes)
        return runs

    def command(self, *options, input_name, output_name, report="report.jsonl", quiet=True):
        return [WINE_RUN, HOST, *(["--quiet"] if quiet else []), "--report", report, *options,
                self.module_argument, input_name, output_name]

    def run(self, *options, input_name="in.ppm", output_name="out.ppm", env=None, timeout=120,
            quiet=True, stdin=None):
        """Runs the host; answers (completed process, report lines)."""
        report = os.path.join(self.work, "report.jsonl")
        if os.path.exists(report):
            os.remove(report)
        command = self.command(*options, input_name=input_name, output_name=output_name,
                               quiet=quiet)
        environment = dict(os.environ)
        environment.update(env or {})
        # Files, not pipes: a Wine server started by this run inherits the
        # handles and would hold a pipe open for seconds after the host ends.
        with tempfile.TemporaryFile() as given, tempfile.TemporaryFile() as out, \
                tempfile.TemporaryFile() as err:
            given.write(stdin or b"")
            given.seek(0)
            process = subprocess.run(command, cwd=self.work, env=environment, stdin=given,
                                     stdout=out, stderr=err, timeout=timeout)
            out.seek(0)
            err.seek(0)
            done = subprocess.CompletedProcess(command, process.returncode, out.read(), err.read())
        return done, read_json_lines(report)

    def run_together(self, runs, timeout=300):
        """Several hosts at once in the one work directory; `runs` are
        (input name, output name, report name). Answers the exit statuses
        with the standard error texts, in the order given."""
        processes = []
        for input_name, output_name, report in runs:
            err = tempfile.TemporaryFile()
            command = self.command(input_name=input_name, output_name=output_name, report=report)
            processes.append((subprocess.Popen(command, cwd=self.work, stdin=subprocess.DEVNULL,
                                               stdout=subprocess.DEVNULL, stderr=err), err))
        results = []
        for process, err in processes:
            process.wait(timeout=timeout)
            err.seek(0)
            results.append((process.returncode, err.read()))
            err.close()
        return results

    def start(self, input_name="in.ppm", output_name="out.ppm"):
        """The host, running on while the test goes on."""
        return subprocess.Popen(self.command(input_name=input_name, output_name=output_name),
                                cwd=self.work, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def processes(self):
        """The processes whose current directory is the work directory: the
        host and the tracer it started, under Wine each a Linux process."""
        found = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                if os.path.samefile(os.readlink("/proc/%s/cwd" % pid), self.work):
                    found.append(int(pid))
            except OSError:
                pass
        return found

    def path(self, name):
        return os.path.join(self.work, name)


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


def write_file(path, data):
    with open(path, "wb") as f:
        f.write(data)


def read_json_lines(path):
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]


def encode_pgm(width, height, samples):
    """Size and maximum on one line, as the tracer writes them."""
    return b"P5\n%d %d 255\n" % (width, height) + bytes(samples)


def encode_ppm(width, height, rgb):
    return b"P6\n%d %d\n255\n" % (width, height) + bytes(v for pixel in rgb for v in pixel)


def decode_pnm(data):
    """(kind, width, height, samples) of a P5/P6 file with maximum 255."""
    match = re.match(rb"(P[56])\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
    kind, width, height = match.group(1), int(match.group(2)), int(match.group(3))
    return kind, width, height, data[match.end():]


def decode_yc(data):
    """(width, height, [(y, cb, cr)]) of the host's raw dump."""
    header, _, body = data.partition(b"\n")
    _, width, height = header.split()
    count = int(width) * int(height)
    values = struct.unpack("<%dh" % (3 * count), body[:6 * count])
    return int(width), int(height), [values[i:i + 3] for i in range(0, len(values), 3)]


def encode_bmp(width, height, rgb, bits=24, top_down=False):
    """A BMP of `rgb` pixels, rows top first in the list."""
    step = bits // 8
    row_bytes = (width * step + 3) // 4 * 4
    rows = []
    for row in range(height):
        data = b"".join(bytes((b, g, r) + ((0,) if bits == 32 else ()))
                        for r, g, b in rgb[row * width:(row + 1) * width])
        rows.append(data + b"\0" * (row_bytes - len(data)))
    if not top_down:
        rows.reverse()
    pixels = b"".join(rows)
    header = b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, -height if top_down else height, 1, bits, 0,
                       len(pixels), 0, 0, 0, 0)
    return header + info + pixels


def tracer_bmp(width, height, rgb):
    """The tracer's input exactly as the plug-in must write it."""
    header = b"BM" + struct.pack("<IHHI", 54 + width * height * 4, 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = [b"".join(bytes((b, g, r, 0)) for r, g, b in rgb[row * width:(row + 1) * width])
            for row in range(height)]
    return header + info + b"".join(reversed(rows))


def encode_y4m(width, height, frames, colour="C444"):
    """`frames` are (Y, Cb, Cr) planes as bytes."""
    out = b"YUV4MPEG2 W%d H%d F25:1 Ip A1:1 %s\n" % (width, height, colour.encode())
    for planes in frames:
        out += b"FRAME\n" + b"".join(planes)
    return out


def decode_y4m(data):
    """(header, [frame bytes]) of a stream whose frames carry no parameters."""
    header, _, body = data.partition(b"\n")
    return header.decode(), [part for part in body.split(b"FRAME\n") if part]


def colour_pattern(width, height):
    return [((37 * x + 11 * y) % 256, (91 * y + 5 * x + 40) % 256, (23 * x * y + 200) % 256)
            for y in range(height) for x in range(width)]


def grey_pattern(width, height):
    return [(13 * x + 29 * y) % 256 for y in range(height) for x in range(width)]


def wait_until(moment):
    delay = moment - time.monotonic()
    if delay > 0:
        time.sleep(delay)
