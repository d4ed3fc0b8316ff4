// Small pictures built in memory for the readers' tests: a pattern of
// foreground pixels, encoders for BMP and PNG, and helpers to read them back.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bitmap.h"
#include "read/image.h"

namespace fixtures {

using Bytes = std::vector<std::uint8_t>;
// '#' is foreground, '.' background; rows top to bottom.
using Pattern = std::vector<std::string>;

// Odd width, so row padding and partial bytes are exercised.
inline const Pattern kPattern = {"#..##", ".#..#", "##.#."};

inline Pattern Rows(const Bitmap& b) {
  Pattern rows;
  for (int y = 0; y < b.height; ++y) {
    std::string r;
    for (int x = 0; x < b.width; ++x) r += GetPixel(b, x, y) ? '#' : '.';
    rows.push_back(r);
  }
  return rows;
}

// Bits past the width must stay clear in every row's last word.
inline bool PaddingClear(const Bitmap& b) {
  if (b.width % 64 == 0) return true;
  const std::uint64_t keep = (std::uint64_t{1} << (b.width % 64)) - 1;
  for (int y = 0; y < b.height; ++y)
    if (b.words[static_cast<std::size_t>(y) * b.wordsPerRow + b.wordsPerRow - 1] & ~keep)
      return false;
  return true;
}

// A read's picture, or its failure's reason.
struct ReadResult {
  Bitmap bitmap;
  std::vector<std::uint8_t> luma;
  std::string error;  // empty on success
};

template <class Read>
ReadResult Catching(Read&& read) {
  ReadResult r;
  try {
    Picture picture = read();
    r.bitmap = std::move(picture.bitmap);
    r.luma = std::move(picture.luma);
  } catch (const Failure& f) {
    r.error = f.what();
  }
  return r;
}

inline ReadResult ReadBytes(const Bytes& bytes, const ReadOptions& options = {}) {
  InputBytes source = InputBytes::FromMemory(bytes.data(), bytes.size());
  return Catching([&] { return ReadImage(source, options); });
}

inline ReadResult ReadPath(const std::string& path, const ReadOptions& options = {}) {
  return Catching([&] { return ReadImageFile(path, options); });
}

inline void Put16(Bytes& b, std::uint32_t v) {
  b.push_back(v & 0xFF);
  b.push_back((v >> 8) & 0xFF);
}
inline void Put32(Bytes& b, std::uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
inline void Set32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

struct BmpLayout {
  std::uint32_t headerSize = 40;
  std::int32_t width = 5;
  std::int32_t height = 3;  // negative: top-down
  std::uint16_t planes = 1;
  std::uint16_t bpp = 24;
  std::uint32_t compression = 0;
  std::vector<std::array<std::uint8_t, 3>> palette;  // R, G, B
  std::uint32_t colorsUsed = 0;
  std::array<std::uint32_t, 3> masks = {0, 0, 0};  // R, G, B for bit fields
  std::uint32_t alphaMask = 0;                     // in headers of 56 bytes or more
  Bytes pixels;                                    // in file order
  std::int64_t offsetDelta = 0;                    // lies about the pixel offset
};

inline Bytes BuildBmp(const BmpLayout& s) {
  Bytes header;
  if (s.headerSize == 12) {
    Put32(header, 12);
    Put16(header, static_cast<std::uint32_t>(s.width));
    Put16(header, static_cast<std::uint32_t>(s.height));
    Put16(header, s.planes);
    Put16(header, s.bpp);
  } else {
    Put32(header, s.headerSize);
    Put32(header, static_cast<std::uint32_t>(s.width));
    Put32(header, static_cast<std::uint32_t>(s.height));
    Put16(header, s.planes);
    Put16(header, s.bpp);
    Put32(header, s.compression);
    Put32(header, static_cast<std::uint32_t>(s.pixels.size()));
    Put32(header, 2835);
    Put32(header, 2835);
    Put32(header, s.colorsUsed);
    Put32(header, 0);
    for (std::uint32_t m : s.masks)
      if (s.compression == 3 || s.headerSize > 40) Put32(header, m);
    if (s.headerSize >= 56) Put32(header, s.alphaMask);
    header.resize(s.headerSize + (s.compression == 3 && s.headerSize == 40 ? 12 : 0), 0);
  }
  for (const auto& c : s.palette) {
    header.push_back(c[2]);
    header.push_back(c[1]);
    header.push_back(c[0]);
    if (s.headerSize != 12) header.push_back(0);
  }
  Bytes file = {'B', 'M'};
  const std::uint32_t offset = static_cast<std::uint32_t>(14 + header.size() + s.offsetDelta);
  Put32(file, static_cast<std::uint32_t>(14 + header.size() + s.pixels.size()));
  Put32(file, 0);
  Put32(file, offset);
  file.insert(file.end(), header.begin(), header.end());
  file.insert(file.end(), s.pixels.begin(), s.pixels.end());
  return file;
}

// Uncompressed rows in file order (bottom-up unless topDown), each pixel the
// value for its pattern character, padded to four bytes.
inline Bytes EncodeRows(const Pattern& p, int bpp, std::uint32_t fg, std::uint32_t bg,
                        bool topDown = false) {
  const int h = static_cast<int>(p.size()), w = static_cast<int>(p[0].size());
  const std::size_t stride = (static_cast<std::size_t>(w) * bpp + 31) / 32 * 4;
  Bytes out;
  for (int i = 0; i < h; ++i) {
    const std::string& row = p[topDown ? i : h - 1 - i];
    Bytes r(stride, 0);
    for (int x = 0; x < w; ++x) {
      const std::uint32_t v = row[x] == '#' ? fg : bg;
      switch (bpp) {
        case 1:
          r[x / 8] |= static_cast<std::uint8_t>((v & 1) << (7 - x % 8));
          break;
        case 4:
          r[x / 2] |= static_cast<std::uint8_t>((v & 15) << (x % 2 ? 0 : 4));
          break;
        case 8:
          r[x] = static_cast<std::uint8_t>(v);
          break;
        case 16:
          r[2 * x] = v & 0xFF, r[2 * x + 1] = (v >> 8) & 0xFF;
          break;
        case 24:
          r[3 * x] = v & 0xFF, r[3 * x + 1] = (v >> 8) & 0xFF, r[3 * x + 2] = (v >> 16) & 0xFF;
          break;
        case 32:
          for (int k = 0; k < 4; ++k) r[4 * x + k] = (v >> (8 * k)) & 0xFF;
          break;
      }
    }
    out.insert(out.end(), r.begin(), r.end());
  }
  return out;
}

// The plug-in's own input: 32-bit BGR0, bottom-up, 54-byte headers, size of
// pixel data left 0.
inline Bytes PluginBmp(const Pattern& p) {
  const int h = static_cast<int>(p.size()), w = static_cast<int>(p[0].size());
  Bytes f = {'B', 'M'};
  Put32(f, 54 + w * h * 4);
  Put32(f, 0);
  Put32(f, 54);
  Put32(f, 40);
  Put32(f, static_cast<std::uint32_t>(w));
  Put32(f, static_cast<std::uint32_t>(h));
  Put16(f, 1);
  Put16(f, 32);
  for (int i = 0; i < 6; ++i) Put32(f, 0);
  Bytes px = EncodeRows(p, 32, 0x000000, 0xFFFFFF);
  f.insert(f.end(), px.begin(), px.end());
  return f;
}

// PNG with stored (uncompressed) deflate blocks; `pixels` rows hold
// channels-per-pixel bytes for the colour type (0 grey, 2 RGB, 4 grey+alpha,
// 6 RGBA). With no pixels, the header alone and an empty image data chunk,
// of any bit depth.
inline Bytes BuildPng(int w, int h, int colorType, const Bytes& pixels, int depth = 8) {
  static const int kChannels[7] = {1, 0, 3, 0, 2, 0, 4};
  const std::size_t rowBytes = static_cast<std::size_t>(w) * kChannels[colorType];
  Bytes raw;
  for (int y = 0; y < h && !pixels.empty(); ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), pixels.begin() + y * rowBytes, pixels.begin() + (y + 1) * rowBytes);
  }
  Bytes z = {0x78, 0x01};
  for (std::size_t at = 0; at < raw.size() || at == 0;) {
    const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
    z.push_back(at + n == raw.size() ? 1 : 0);
    Put16(z, static_cast<std::uint32_t>(n));
    Put16(z, static_cast<std::uint32_t>(~n & 0xFFFF));
    z.insert(z.end(), raw.begin() + at, raw.begin() + at + n);
    at += n;
    if (n == 0) break;
  }
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t c : raw) a = (a + c) % 65521, b = (b + a) % 65521;
  for (int i = 3; i >= 0; --i) z.push_back(static_cast<std::uint8_t>(((b << 16) | a) >> (8 * i)));

  auto crc = [](const Bytes& d, std::size_t from) {
    std::uint32_t c = 0xFFFFFFFF;
    for (std::size_t i = from; i < d.size(); ++i) {
      c ^= d[i];
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
  };
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto chunk = [&](const char* type, const Bytes& data) {
    for (int i = 3; i >= 0; --i) png.push_back(static_cast<std::uint8_t>(data.size() >> (8 * i)));
    const std::size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    const std::uint32_t c = crc(png, start);
    for (int i = 3; i >= 0; --i) png.push_back(static_cast<std::uint8_t>(c >> (8 * i)));
  };
  Bytes ihdr;
  for (std::uint32_t v : {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)})
    for (int i = 3; i >= 0; --i) ihdr.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  ihdr.insert(ihdr.end(),
              {static_cast<std::uint8_t>(depth), static_cast<std::uint8_t>(colorType), 0, 0, 0});
  chunk("IHDR", ihdr);
  chunk("IDAT", z);
  chunk("IEND", {});
  return png;
}

}  // namespace fixtures
