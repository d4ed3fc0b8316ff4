// The common body of the readers' fuzz targets: any bytes, then a bitmap (and
// its lumas, when kept) or a one-line reason, never a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "read/image.h"

template <class Reader>
int FuzzReader(const std::uint8_t* data, std::size_t size, Reader read) {
  ReadOptions options;
  options.maxPixels = 1 << 22;  // keeps every allocation small
  options.invert = size > 0 && (data[size - 1] & 1);
  const bool keepLuma = size > 1 && (data[size - 2] & 1);
  std::vector<std::uint8_t> luma;
  InputBytes source = InputBytes::FromMemory(data, size);
  try {
    const Bitmap b = read(source, options, keepLuma ? &luma : nullptr);
    if (b.width <= 0 || b.height <= 0 ||
        b.words.size() != static_cast<std::size_t>(b.wordsPerRow) * b.height)
      std::abort();
    if (keepLuma && luma.size() != static_cast<std::size_t>(b.width) * b.height) std::abort();
    if (b.width % 64) {  // bits past the width stay clear
      const std::uint64_t keep = (std::uint64_t{1} << (b.width % 64)) - 1;
      for (int y = 0; y < b.height; ++y)
        if (b.words[static_cast<std::size_t>(y) * b.wordsPerRow + b.wordsPerRow - 1] & ~keep)
          std::abort();
    }
  } catch (const Failure& e) {
    if (e.what()[0] == '\0') std::abort();
  }
  return 0;
}
