// The size of the greymap rendered from a picture: the reader refuses
// pictures whose greymap could not be written, and the renderer draws it.
#pragma once

#include <climits>
#include <cmath>

// max(1, round(size x scale)), at most INT_MAX.
inline int ScaledSize(int size, double scale) {
  const double s = std::floor(static_cast<double>(size) * scale + 0.5);
  if (!(s >= 1.0)) return 1;
  if (s >= static_cast<double>(INT_MAX)) return INT_MAX;
  return static_cast<int>(s);
}

// ScaledSize in each direction.
inline void GreymapSize(int width, int height, double scale, int* outWidth, int* outHeight) {
  *outWidth = ScaledSize(width, scale);
  *outHeight = ScaledSize(height, scale);
}
