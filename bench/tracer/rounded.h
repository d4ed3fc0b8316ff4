// Polygons with rounded corners, and where each corner lies, so that the
// error near every corner can be scored on its own.
#pragma once

#include <vector>

#include "tracing.h"

namespace bench {

// A corner of a shape: its sharp vertex and the points where the rounding
// meets its two edges (both the vertex when sharp).
struct CornerSite {
  Point vertex, in, out;
  double radius = 0;  // as drawn
  bool convex = true;
};

// The polygon `v` (clockwise on a y-down screen) with every corner rounded
// by a circular arc of `radius`, as lines and cubics; its corners are
// appended to `sites`. A radius too large for an edge is made smaller.
Outline RoundedPolygon(const std::vector<Point>& v, double radius, std::vector<CornerSite>& sites);

// Output pixels (at `scale`, `width` pixels a row) whose centre lies within
// `margin` input pixels of the triangle of a corner's vertex and its two
// rounding ends: the neighbourhood where a traced corner goes astray.
std::vector<int> CornerWindow(const CornerSite& site, double margin, int scale, int width,
                              int height);

}  // namespace bench
