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
  // The picture's own ink and paper, as depths past the threshold (positive
  // for the ink, negative for the paper), for the edges of strokes too thin
  // to show theirs; 0 means none found, and black ink on white paper is
  // assumed.
  float ink = 0;
  float paper = 0;
};

// The median ink and paper of the picture's pixels whose eight neighbours
// are all their own side's and as deep, from every fourth row and column; `greys` with
// those filled in. Where only one side shows, the other is taken as far past
// the threshold. Counted on up to `threads` threads.
GreyLevels WithPictureLevels(GreyLevels greys, int threads);
