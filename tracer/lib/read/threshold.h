// Foreground or background for one pixel: luma below blacklevel x maximum.
#pragma once

#include <cstdint>

// Luma weighted by 1000 (0.299 R + 0.587 G + 0.114 B in integers) is
// compared with `limit`, so no pixel is ever converted to floating point.
struct Threshold {
  std::int64_t limit = 0;
  bool invert = false;
  std::int64_t maxval = 255;
};

// Channels run from 0 to maxval.
Threshold MakeThreshold(double blacklevel, bool invert, int maxval);

inline std::int64_t Luma1000(std::int64_t r, std::int64_t g, std::int64_t b) {
  return 299 * r + 587 * g + 114 * b;
}

// A channel of 0 to 255 composited over white by its alpha, 0 to 255.
inline std::int64_t OverWhite(std::int64_t c, std::int64_t a) {
  return (c * a + 255 * (255 - a) + 127) / 255;
}

inline std::uint8_t IsForeground(const Threshold& t, std::int64_t luma1000) {
  return static_cast<std::uint8_t>((luma1000 < t.limit) != t.invert);
}

// The same luma in 8 bits, rounded: what tracing reads to place edges
// within their pixels.
inline std::uint8_t Luma8(const Threshold& t, std::int64_t luma1000) {
  return static_cast<std::uint8_t>((luma1000 * 255 + 500 * t.maxval) / (1000 * t.maxval));
}

// Packs one flag byte (0 or 1) per pixel into a bitmap row of 64 pixels a word.
void PackRow(const std::uint8_t* flags, int width, std::uint64_t* words);

// Thresholds a row of 4-byte pixels B, G, R, unused straight into bitmap
// words: the plug-in's frames take this path. With `luma`, the row's lumas
// as LumaBgrxRow gives them too, from the same sums.
void ThresholdBgrxRow(const std::uint8_t* pixels, int width, const Threshold& t,
                      std::uint64_t* words, std::uint8_t* luma = nullptr);

// The 8-bit luma of the same row, as Luma8 gives it.
void LumaBgrxRow(const std::uint8_t* pixels, int width, std::uint8_t* luma);
