// The exact Euclidean distance transform of a pixel mask.
#pragma once

#include <cstdint>
#include <vector>

namespace bench {

// For each pixel of a width x height mask (rows top to bottom), the distance
// between its centre and the centre of the nearest pixel set in `mask`; a
// large value (over width + height) when none is set.
std::vector<double> DistanceToMask(const std::vector<std::uint8_t>& mask, int width, int height);

}  // namespace bench
