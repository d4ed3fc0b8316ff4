#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora: small pictures of every kind the
readers take. Run from this directory; the JPEG and GIF seeds are kept as
they are."""
import os
import struct
import zlib

W, H = 11, 7
SHAPE = [[1 if (x - 5) ** 2 + (y - 3) ** 2 < 9 or x == 10 else 0 for x in range(W)]
         for y in range(H)]


def put(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def bmp(bpp, pixel, palette=b"", compression=0, header=40, masks=b"", top_down=False,
        data=None):
    if data is None:
        stride = (W * bpp + 31) // 32 * 4
        rows = []
        for y in (range(H) if top_down else range(H - 1, -1, -1)):
            bits = 0
            row = b""
            if bpp < 8:
                for x in range(W):
                    bits = (bits << bpp) | pixel(SHAPE[y][x])
                bits <<= stride * 8 - W * bpp
                row = bits.to_bytes(stride, "big")
            else:
                row = b"".join(pixel(SHAPE[y][x]) for x in range(W))
                row += b"\0" * (stride - len(row))
            rows.append(row)
        data = b"".join(rows)
    if header == 12:
        info = struct.pack("<IHHHH", 12, W, H, 1, bpp)
    else:
        info = struct.pack("<IiiHHIIiiII", header, W, -H if top_down else H, 1, bpp,
                           compression, len(data), 2835, 2835, 0, 0)
        info += masks
        info += b"\0" * (header - len(info)) if header > 40 else b""
    offset = 14 + len(info) + len(palette)
    return b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset) + info + palette + data


def rle8():
    out = b""
    for y in range(H - 1, -1, -1):
        row = SHAPE[y]
        out += bytes([0, 3] + row[:3] + [0])
        x = 3
        while x < W:
            n = 1
            while x + n < W and row[x + n] == row[x]:
                n += 1
            out += bytes([n, row[x]])
            x += n
        out += b"\0\0"
    return out[:-2] + bytes([0, 1])


def rle4():
    out = b""
    for y in range(H - 1, -1, -1):
        row = SHAPE[y]
        out += bytes([0, 4, row[0] << 4 | row[1], row[2] << 4 | row[3]])
        out += bytes([W - 4, 0x11 if row[4] else 0x00, 0, 0])
    return out[:-2] + b"\0\1"


def bmps():
    wb = b"\xff\xff\xff\0\0\0\0\0"
    grey16 = b"".join(bytes([i * 17] * 3 + [0]) for i in range(16))
    return {
        "1bit.bmp": bmp(1, lambda v: v, wb),
        "4bit.bmp": bmp(4, lambda v: 3 if v else 12, grey16),
        "8bit.bmp": bmp(8, lambda v: bytes([v]), wb),
        "16bit.bmp": bmp(16, lambda v: struct.pack("<H", 0 if v else 0x7FFF)),
        "16bit_fields.bmp": bmp(16, lambda v: struct.pack("<H", 0xF800 if v else 0x07E0), b"", 3,
                                masks=struct.pack("<III", 0xF800, 0x07E0, 0x001F)),
        "24bit.bmp": bmp(24, lambda v: b"\x10\x10\x10" if v else b"\xf0\xf0\xf0"),
        "24bit_topdown.bmp": bmp(24, lambda v: b"\0\0\0" if v else b"\xff\xff\xff",
                                 top_down=True),
        "32bit.bmp": bmp(32, lambda v: b"\0\0\0\0" if v else b"\xff\xff\xff\0"),
        "32bit_fields.bmp": bmp(32, lambda v: struct.pack("<I", 0xFF if v else 0xFF00), b"", 3,
                                masks=struct.pack("<III", 0xFF, 0xFF00, 0xFF0000)),
        "32bit_v5.bmp": bmp(32, lambda v: struct.pack("<I", 0 if v else 0x3FFFFFFF), b"", 3,
                            header=124,
                            masks=struct.pack("<IIII", 0x3FF00000, 0xFFC00, 0x3FF, 0)),
        "core.bmp": bmp(8, lambda v: bytes([v]), b"\xff\xff\xff\0\0\0", header=12),
        "rle8.bmp": bmp(8, None, wb, 1, data=rle8()),
        "rle4.bmp": bmp(4, None, wb, 2, data=rle4()),
    }


def pnms():
    bits = "\n".join(" ".join(str(v) for v in row) for row in SHAPE)
    grey = lambda v, m: m // 10 if v else m - 1
    out = {
        "p1.pbm": f"P1\n# seed\n{W} {H}\n{bits}\n".encode(),
        "p2.pgm": (f"P2 {W} {H} 15\n" + " ".join(str(grey(v, 15)) for r in SHAPE for v in r)).encode(),
        "p3.ppm": (f"P3 {W} {H} 255\n" +
                   " ".join(f"{grey(v, 255)} 0 0" for r in SHAPE for v in r)).encode(),
    }
    packed = b""
    for row in SHAPE:
        packed += int("".join(map(str, row)).ljust(16, "0"), 2).to_bytes(2, "big")
    out["p4.pbm"] = f"P4\n{W} {H}\n".encode() + packed
    out["p5.pgm"] = f"P5 {W} {H} 255\n".encode() + bytes(grey(v, 255) for r in SHAPE for v in r)
    out["p5_16.pgm"] = f"P5 {W} {H} 65535\n".encode() + b"".join(
        struct.pack(">H", grey(v, 65535)) for r in SHAPE for v in r)
    out["p6.ppm"] = f"P6 {W} {H} 255\n".encode() + b"".join(
        bytes([grey(v, 255)] * 3) for r in SHAPE for v in r)
    out["p6_16.ppm"] = f"P6 {W} {H} 1000\n".encode() + b"".join(
        struct.pack(">HHH", grey(v, 1000), 500, 0) for r in SHAPE for v in r)
    return out


def png(colour_type, pixel):
    raw = b"".join(b"\0" + b"".join(pixel(v) for v in row) for row in SHAPE)
    chunk = lambda t, d: struct.pack(">I", len(d)) + t + d + struct.pack(
        ">I", zlib.crc32(t + d) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, colour_type, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def pngs():
    return {
        "grey.png": png(0, lambda v: b"\0" if v else b"\xff"),
        "rgba.png": png(6, lambda v: b"\0\0\0\xff" if v else b"\0\0\0\0"),
        "rgb.png": png(2, lambda v: b"\xc0\0\0" if v else b"\0\xff\0"),
    }


def main():
    for name, data in bmps().items():
        put(f"corpus/read_bmp/{name}", data)
    for name, data in pnms().items():
        put(f"corpus/read_pnm/{name}", data)
    for name, data in pngs().items():
        put(f"corpus/read_stb/{name}", data)
    options = [b"\x19\x02\x07\x11", b"\x64\x0a\x0f\x00", b"\xff\x00\x00\x81", b"\x03\x25\x39\x00"]
    everything = {**bmps(), **pnms(), **pngs()}
    for i, (name, data) in enumerate(sorted(everything.items())):
        put(f"corpus/pipeline/{name}", options[i % len(options)] + data)


if __name__ == "__main__":
    main()
