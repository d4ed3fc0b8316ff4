#!/usr/bin/env python3
"""A full disk: the run fails, says why in the system's own words (never
"Invalid argument"), and leaves the earlier output as it was, with no
temporary file beside it; and so does a file rewritten in place (in a
folder where no file can be made), whose new content waits elsewhere.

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


def check(run, name, output, folder, expected_left, windows=False):
    """What is wrong with a run that should have failed for want of room."""
    err = run.stderr.decode("utf-8", "replace").replace("\r", "")
    prefix = "quilvex: %s: write failed: " % name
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
    left = sorted(os.listdir(folder))
    if left != expected_left:
        problems.append("left in the folder: %r" % left)
    print("error line:", err.strip())
    return problems


def unprivileged():
    """The ids of nobody, whom permission bits stop (the test runs as root)."""
    import pwd
    try:
        user = pwd.getpwnam("nobody")
    except KeyError:
        return None
    return user.pw_uid, user.pw_gid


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
    os.chmod(disk, 0o755)
    try:
        with tempfile.TemporaryDirectory() as work:
            os.chmod(work, 0o755)
            picture = os.path.join(work, "in.bmp")
            with open(picture, "wb") as f:
                f.write(bmp(600, 600))
            output = os.path.join(disk, "out.pgm")
            with open(output, "wb") as f:
                f.write(b"precious\n")
            run = subprocess.run(runner + [program, name(picture), "-g", "-o", name(output)],
                                 capture_output=True, cwd=work)
            problems = check(run, name(output), output, disk, ["out.pgm"], windows)
            ids = None if windows else unprivileged()
            if ids:
                # A file rewritten in place, its folder taking no new file, its
                # new content held on a roomier disk: the want of room must
                # show before a byte of the file is overwritten.
                folder, roomy = os.path.join(disk, "ro"), os.path.join(work, "tmp")
                os.mkdir(folder)
                os.mkdir(roomy)
                os.chown(roomy, *ids)
                kept = os.path.join(folder, "kept.pgm")
                with open(kept, "wb") as f:
                    f.write(b"precious\n")
                os.chmod(kept, 0o666)
                os.chmod(folder, 0o555)

                def become():
                    os.setgroups([])
                    os.setgid(ids[1])
                    os.setuid(ids[0])

                run = subprocess.run([program, picture, "-g", "-o", kept], capture_output=True,
                                     cwd=roomy, preexec_fn=become, env=dict(os.environ, TMPDIR=roomy))
                problems += check(run, kept, kept, folder, ["kept.pgm"])
                if os.listdir(roomy):
                    problems.append("left in TMPDIR: %r" % os.listdir(roomy))
                os.chmod(folder, 0o755)
            else:
                print("no unprivileged user (or under Wine): the rewrite in place is not tried")
            for p in problems:
                print("FAILED:", p)
            return 1 if problems else 0
    finally:
        subprocess.run(["umount", disk])
        os.rmdir(disk)


if __name__ == "__main__":
    sys.exit(main())
