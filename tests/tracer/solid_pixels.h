// Pixels a trace must leave solid: those whose 5 x 5 neighbourhood in the
// thresholded input is all one colour lie two pixels or more from every
// boundary, further than a fair outline strays from its pixels.
#pragma once

#include <cstddef>
#include <vector>

#include "bitmap.h"

namespace solid_test {

// Coverage may miss solid by float rounding of the accumulated cells, far
// below this.
constexpr float kSolidTolerance = 1e-4f;

struct UnsolidPixel {
  int x = 0;
  int y = 0;
  float coverage = 0;
};

// The pixels whose neighbourhood (outside the picture counting as
// background) is all foreground but whose coverage falls short of 1, or all
// background but covered, by more than kSolidTolerance. `coverage` holds
// one value per pixel of `input`, row by row, as rendered at scale 1.
inline std::vector<UnsolidPixel> FindUnsolidPixels(const Bitmap& input,
                                                   const std::vector<float>& coverage) {
  std::vector<UnsolidPixel> found;
  const int w = input.width, h = input.height;
  if (coverage.size() != static_cast<std::size_t>(w) * static_cast<std::size_t>(h)) return found;
  // Foreground pixels of each 5-row column window, then of each 5 x 5 box.
  std::vector<int> column(static_cast<std::size_t>(w));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int count = 0;
      for (int dy = -2; dy <= 2; ++dy) count += GetPixel(input, x, y + dy);
      column[x] = count;
    }
    for (int x = 0; x < w; ++x) {
      int count = 0;
      for (int dx = -2; dx <= 2; ++dx)
        if (x + dx >= 0 && x + dx < w) count += column[x + dx];
      const float c = coverage[static_cast<std::size_t>(y) * w + x];
      if ((count == 25 && !(1 - c <= kSolidTolerance)) || (count == 0 && !(c <= kSolidTolerance)))
        found.push_back({x, y, c});
    }
  }
  return found;
}

}  // namespace solid_test
