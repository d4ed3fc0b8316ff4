// Straight lines through a point along a unit direction, and the line that
// fits a set of points.
#pragma once

#include <cmath>
#include <cstdint>

#include "geom/point.h"

// A line through `at` along the unit `dir`; not ok when none was found.
struct Line {
  Point at;
  Point dir;
  bool ok = false;
};

// The distance from q to the line.
inline double DistanceToLine(const Line& l, Point q) { return std::fabs(Cross(l.dir, q - l.at)); }

// Where the two lines cross; false when they run parallel.
inline bool IntersectLines(const Line& a, const Line& b, Point& x) {
  const double det = Cross(a.dir, b.dir);
  if (std::fabs(det) < 1e-9) return false;
  x = a.at + (Cross(b.at - a.at, b.dir) / det) * a.dir;
  return true;
}

// The least-squares line (the principal axis) of the points at[index[j]],
// j < count, whose keep[j] is set (all when keep is null); not ok with fewer
// than two. The sums run in the order given.
Line PrincipalLine(const Point* at, const std::int32_t* index, int count, const std::uint8_t* keep);
