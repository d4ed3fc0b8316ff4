// A picture in the host's pixel form, rows top first with no gap between.
#pragma once

#include <vector>

#include "host/records.h"

struct HostImage {
  int width = 0;
  int height = 0;
  std::vector<YcPixel> pixels;
};

// Bounds every picture the host takes in, so a forged header cannot make it
// allocate more than a few hundred megabytes.
inline constexpr long long kMaxHostPicturePixels = 1LL << 26;
inline constexpr int kMaxHostPictureSide = 1 << 15;
