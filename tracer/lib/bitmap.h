// A bit-packed black-and-white picture: the tracer's working copy of the input.
#pragma once

#include <cstdint>
#include <vector>

// Pixel x of row y is bit (x & 63) of words[y * wordsPerRow + (x >> 6)];
// 1 is foreground. Bits past the width in a row's last word are always 0.
struct Bitmap {
  int width = 0;
  int height = 0;
  int wordsPerRow = 0;
  std::vector<std::uint64_t> words;
};

// Throws std::bad_alloc when the words cannot be had; callers refuse huge sizes first.
inline Bitmap MakeBitmap(int width, int height) {
  Bitmap b;
  b.width = width;
  b.height = height;
  b.wordsPerRow = (width + 63) / 64;
  b.words.assign(static_cast<std::size_t>(b.wordsPerRow) * static_cast<std::size_t>(height), 0);
  return b;
}

inline bool GetPixel(const Bitmap& b, int x, int y) {
  if (x < 0 || y < 0 || x >= b.width || y >= b.height) return false;
  return (b.words[static_cast<std::size_t>(y) * b.wordsPerRow + (x >> 6)] >> (x & 63)) & 1u;
}

inline void SetPixel(Bitmap& b, int x, int y, bool on) {
  std::uint64_t& w = b.words[static_cast<std::size_t>(y) * b.wordsPerRow + (x >> 6)];
  const std::uint64_t bit = std::uint64_t{1} << (x & 63);
  w = on ? (w | bit) : (w & ~bit);
}
