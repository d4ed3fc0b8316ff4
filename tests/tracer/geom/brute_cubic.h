// The point of a cubic nearest q by brute force, for checking the kernel's
// own nearest points, chord distances and fits against.
#pragma once

#include <algorithm>
#include <cmath>

#include "geom/cubic.h"

namespace geom_test {

// The nearest of many samples, then narrowed down between its neighbours.
inline CubicPoint BruteNearest(const Cubic& c, Point q) {
  constexpr int kSamples = 20000;
  auto distance = [&](double t) { return std::sqrt(Dot(CubicAt(c, t) - q, CubicAt(c, t) - q)); };
  int nearest = 0;
  double best = 1e300;
  for (int i = 0; i <= kSamples; ++i) {
    const double d = distance(static_cast<double>(i) / kSamples);
    if (d < best) best = d, nearest = i;
  }
  double lo = std::max(0, nearest - 1) / static_cast<double>(kSamples);
  double hi = std::min(kSamples, nearest + 1) / static_cast<double>(kSamples);
  for (int round = 0; round < 100; ++round) {
    const double a = lo + (hi - lo) / 3, b = hi - (hi - lo) / 3;
    if (distance(a) < distance(b))
      hi = b;
    else
      lo = a;
  }
  const double t = 0.5 * (lo + hi), d = distance(t);
  if (d < best) return {t, d * d};
  return {static_cast<double>(nearest) / kSamples, best * best};
}

inline double BruteDistance(const Cubic& c, Point q) {
  return std::sqrt(BruteNearest(c, q).squared);
}

}  // namespace geom_test
