// Prefix sums over a closed lattice path, so that the moments of any run of
// consecutive points (wrapping round the start) come in O(1).
#pragma once

#include <cstdint>
#include <vector>

#include "decompose.h"

// Sums of x, y, x^2, xy, y^2 of points [0, k), coordinates taken relative to
// the path's first point, at index k of each array (size n + 1).
struct LatticeSums {
  std::vector<std::int64_t> x, y, xx, xy, yy;
};

void ComputeLatticeSums(const LatticePoint* p, int n, LatticeSums& sums);

// Second moments of a run of points about a point a (relative coordinates):
// sums of dx^2, dx dy, dy^2 and dx, dy, with d = point - a.
struct RunMoments {
  std::int64_t count = 0;
  double sx = 0, sy = 0;
  double sxx = 0, sxy = 0, syy = 0;
};

// Points i..j inclusive, 0 <= i < n, i <= j < i + n (indices past n wrap).
// (ax, ay) is relative to the path's first point.
RunMoments MomentsAbout(const LatticeSums& sums, int n, int i, int j, std::int64_t ax,
                        std::int64_t ay);
