"""Small pictures and readers shared by the release tests."""

import os
import struct
import subprocess
import sys
import tempfile
import unittest

WHITE = (255, 255, 255)
NAVY = (0, 0, 128)  # dark: traced as foreground
ORANGE = (255, 128, 0)  # light: traced as background


def picture(width, height, background, boxes):
    """Rows of RGB tuples: background with filled (x0, y0, x1, y1, colour) boxes."""
    rows = [[background] * width for _ in range(height)]
    for x0, y0, x1, y1, colour in boxes:
        for y in range(y0, y1):
            for x in range(x0, x1):
                rows[y][x] = colour
    return rows


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def write_ppm(path, rows):
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (len(rows[0]), len(rows)))
        f.write(bytes(c for row in rows for p in row for c in p))


def write_bmp(path, rows):
    """A 24-bit bottom-up BMP."""
    width, height = len(rows[0]), len(rows)
    stride = (width * 3 + 3) & ~3
    raster = b"".join(
        bytes(c for p in row for c in (p[2], p[1], p[0])).ljust(stride, b"\0") for row in reversed(rows)
    )
    header = struct.pack("<2sIHHI", b"BM", 54 + len(raster), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(raster), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + raster)


def _tokens(data, count):
    """The first COUNT header tokens of a PNM and the offset just past them."""
    tokens, i = [], 2
    while len(tokens) < count:
        while data[i : i + 1].isspace():
            i += 1
        if data[i : i + 1] == b"#":
            while data[i : i + 1] not in (b"\n", b""):
                i += 1
            continue
        j = i
        while not data[j : j + 1].isspace():
            j += 1
        tokens.append(int(data[i:j]))
        i = j
    return tokens, i + 1


def read_pnm(path):
    """(width, height, rows of RGB tuples) of a binary P5 or P6 file."""
    with open(path, "rb") as f:
        data = f.read()
    magic = data[:2]
    if magic not in (b"P5", b"P6"):
        raise ValueError("%s: not a binary PNM (%r)" % (path, magic))
    (width, height, maxval), start = _tokens(data, 3)
    if maxval != 255:
        raise ValueError("%s: maxval %d" % (path, maxval))
    channels = 3 if magic == b"P6" else 1
    raster = data[start : start + width * height * channels]
    if len(raster) != width * height * channels:
        raise ValueError("%s: short raster" % path)
    rows = []
    for y in range(height):
        line = raster[y * width * channels : (y + 1) * width * channels]
        if channels == 1:
            rows.append([(v, v, v) for v in line])
        else:
            rows.append([tuple(line[x * 3 : x * 3 + 3]) for x in range(width)])
    return width, height, rows


def decode_frame(video, index):
    """(width, height, rows of RGB tuples) of one frame of a video, via ffmpeg."""
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "frame.ppm")
        subprocess.run(
            ["ffmpeg", "-nostdin", "-v", "error", "-i", video, "-vf", "select=eq(n\\,%d)" % index,
             "-frames:v", "1", "-pix_fmt", "rgb24", path],
            check=True,
        )
        return read_pnm(path)


def frame_count(video):
    out = subprocess.run(
        ["ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
         "stream=nb_read_frames,width,height", "-of", "csv=p=0", video],
        check=True, capture_output=True, text=True,
    ).stdout.strip()
    width, height, frames = (int(v) for v in out.split(","))
    return width, height, frames


class ReleaseCase(unittest.TestCase):
    """Checks shared by the tests of traced pictures."""

    def assertGrey(self, rows, slack):
        worst = max(max(p) - min(p) for row in rows for p in row)
        self.assertLessEqual(worst, slack, "the traced picture carries colour")

    def assertShade(self, rows, x, y, expected, slack):
        r, g, b = rows[y][x]
        self.assertLessEqual(abs((r + g + b) / 3 - expected), slack, "pixel (%d, %d) is %r" % (x, y, rows[y][x]))


def main():
    unittest.main(argv=[sys.argv[0]], verbosity=2)
