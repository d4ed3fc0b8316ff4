// What tracing produces: closed outlines of corners and cubic curves, in input
// pixel coordinates (pixel (x, y) covers [x, x+1] x [y, y+1], y down).
#pragma once

#include <cstdint>
#include <vector>

#include "geom/point.h"
#include "geom/segment.h"

struct Outline {
  std::vector<Segment> segments;
  // +1: an outer outline, positive shoelace area (clockwise on a y-down screen).
  // -1: a hole, negative area. Filling all outlines by the nonzero rule gives the shape.
  int sign = 1;
  // Index in Tracing::outlines of the nearest enclosing outline, or -1.
  int parent = -1;
  // Pixels enclosed by the lattice path the outline came from.
  std::int64_t area = 0;
};

struct Tracing {
  int width = 0;  // input size in pixels
  int height = 0;
  // Parents come before their children.
  std::vector<Outline> outlines;
};
