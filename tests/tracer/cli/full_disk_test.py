#!/usr/bin/env python3
"""A full disk: the run fails, says why in the system's own words (never
"Invalid argument"), and leaves the earlier output as it was, with no
temporary file beside it.

Usage: full_disk_test.py QUILVEX [WINE-RUN]

The full disk is a small tmpfs, which only root may mount: elsewhere the
test exits 77, skipped."""
import os
import struct
import subprocess
import sys
import tempfile

SKIPPED = 77


def bmp(width, height):
    """A 32-bit picture of stripes, whose greymap is width x height bytes."""
    row = b"".join(b"\0\0\0\0" if (x // 7) % 2 else b"\xff\xff\xff\0" for x in range(width))
    pixels = row * height
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 32, 0, len(pixels), 0, 0, 0, 0)
    return b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, 54) + info + pixels


def main():
    program, runner = sys.argv[1], sys.argv[2:]
    windows = bool(runner)
    name = (lambda p: "Z:" + p.replace("/", "\\")) if windows else (lambda p: p)
    disk = tempfile.mkdtemp(prefix="quilvex-full-")
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", disk],
                      stderr=subprocess.DEVNULL).returncode != 0:
        os.rmdir(disk)
        print("cannot mount a small tmpfs here: skipped")
        return SKIPPED
    try:
        with tempfile.TemporaryDirectory() as work:
            picture = os.path.join(work, "in.bmp")
            with open(picture, "wb") as f:
                f.write(bmp(600, 600))
            output = os.path.join(disk, "out.pgm")
            with open(output, "wb") as f:
                f.write(b"precious\n")
            run = subprocess.run(runner + [program, name(picture), "-g", "-o", name(output)],
                                 capture_output=True, cwd=work)
            err = run.stderr.decode("utf-8", "replace").replace("\r", "")
            prefix = "quilvex: %s: write failed: " % name(output)
            problems = []
            if run.returncode != 1:
                problems.append("status %d" % run.returncode)
            if not err.startswith(prefix) or err.count("\n") != 1:
                problems.append("error %r" % err)
            reason = err[len(prefix):].strip()
            if reason in ("", "Invalid argument", "I/O error"):
                problems.append("no reason given: %r" % err)
            if not windows and reason != "No space left on device":
                problems.append("reason %r" % reason)
            with open(output, "rb") as f:
                if f.read() != b"precious\n":
                    problems.append("the earlier output changed")
            left = sorted(os.listdir(disk))
            if left != ["out.pgm"]:
                problems.append("left on the disk: %r" % left)
            for p in problems:
                print("FAILED:", p)
            print("error line:", err.strip())
            return 1 if problems else 0
    finally:
        subprocess.run(["umount", disk])
        os.rmdir(disk)


if __name__ == "__main__":
    sys.exit(main())
