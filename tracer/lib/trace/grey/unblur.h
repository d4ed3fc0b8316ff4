// The greys of a soft picture made sharp again: the area-sampled picture
// whose blur, as the softness estimate says, gives the greys read, found
// within the ink and paper levels; the later stages read it as the sharp
// picture they model.
#pragma once

#include <cstdint>
#include <vector>

#include "bitmap.h"
#include "trace/grey/levels.h"

// Buffers the undoing reuses; `luma` holds the sharp greys.
struct UnblurScratch {
  std::vector<std::uint8_t> luma;
  std::vector<float> observed, sharp, across, lo, hi;
  std::vector<std::uint8_t> near;
};

// The greys with a Gaussian blur of `sigma` undone near the bitmap's edges
// (a few rounds of projected Landweber iteration, each pixel kept between
// the ink and paper round it), in scratch.luma; the bitmap's pixels there
// thresholded again from them, so that a stroke the blur took below the
// threshold is traced. Far from every edge both stay as they were.
GreyLevels UnblurGreys(const GreyLevels& greys, double sigma, Bitmap& bitmap,
                       UnblurScratch& scratch);
