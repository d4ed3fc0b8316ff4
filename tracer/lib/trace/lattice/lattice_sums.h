// Prefix sums over a closed lattice path, so that the moments of any run of
// consecutive points (wrapping round the start) come in O(1).
#pragma once

#include <cstdint>
#include <vector>

#include "trace/lattice/decompose.h"

// Sums of x, y, x^2, xy, y^2 of points [0, k) of the path gone round twice,
// coordinates relative to the path's first point, at index k (size 2n + 1).
struct LatticeSums {
  std::vector<std::int64_t> x, y, xx, xy, yy;
};

void ComputeLatticeSums(const LatticePoint* p, int n, LatticeSums& sums);

// Second moments of a run of points about a point a: sums of dx^2, dx dy,
// dy^2 and of dx, dy, with d = point - a.
struct RunMoments {
  std::int64_t count = 0;
  double sx = 0, sy = 0;
  double sxx = 0, sxy = 0, syy = 0;
};

// Points i..j inclusive, 0 <= i <= j < 2n. (ax, ay) is relative to the
// path's first point.
inline RunMoments MomentsAbout(const LatticeSums& s, int i, int j, std::int64_t ax,
                               std::int64_t ay) {
  // Unsigned arithmetic wraps, and the central sums themselves are small
  // enough to be exact, so cancellation costs nothing here.
  auto range = [&](const std::vector<std::int64_t>& a) {
    return static_cast<std::uint64_t>(a[j + 1] - a[i]);
  };
  const std::uint64_t c = static_cast<std::uint64_t>(j - i + 1);
  const std::uint64_t x = range(s.x), y = range(s.y);
  const std::uint64_t xx = range(s.xx), xy = range(s.xy), yy = range(s.yy);
  const std::uint64_t ux = static_cast<std::uint64_t>(ax), uy = static_cast<std::uint64_t>(ay);
  RunMoments m;
  m.count = static_cast<std::int64_t>(c);
  m.sx = static_cast<double>(static_cast<std::int64_t>(x - c * ux));
  m.sy = static_cast<double>(static_cast<std::int64_t>(y - c * uy));
  m.sxx = static_cast<double>(static_cast<std::int64_t>(xx - 2 * ux * x + c * ux * ux));
  m.sxy = static_cast<double>(static_cast<std::int64_t>(xy - ux * y - uy * x + c * ux * uy));
  m.syy = static_cast<double>(static_cast<std::int64_t>(yy - 2 * uy * y + c * uy * uy));
  return m;
}
