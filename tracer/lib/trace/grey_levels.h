// The greys a bitmap was thresholded from, for tracing that places edges
// within their pixels.
#pragma once

#include <cstdint>

// The luma the bitmap was thresholded from, and how.
struct GreyLevels {
  const std::uint8_t* luma = nullptr;  // width x height, rows top to bottom
  int width = 0;
  int height = 0;
  double threshold = 127.5;  // in luma levels: foreground below it (above when inverted)
  bool invert = false;
};
