// Turns cubic curves into chains of straight segments close enough to be
// rasterised as polygons.
#pragma once

#include <vector>

#include "tracing.h"

// Number of equal parameter steps after which every chord lies closer than
// `tolerance` to the cubic p0 p1 p2 p3. The bound comes from the control
// polygon's second differences, so it is cheap and never too small.
int CubicSteps(Point p0, Point p1, Point p2, Point p3, double tolerance);

// Point of the cubic at parameter t.
inline Point CubicAt(Point p0, Point p1, Point p2, Point p3, double t) {
  const double s = 1 - t;
  const double a = s * s * s, b = 3 * s * s * t, c = 3 * s * t * t, d = t * t * t;
  return {a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y};
}

// Appends the chord end points of the cubic after p0, ending with p3 exactly.
void FlattenCubic(Point p0, Point p1, Point p2, Point p3, double tolerance,
                  std::vector<Point>* out);

// The closed polygon of one outline, its coordinates multiplied by `scale`,
// within `tolerance` (in scaled units) of the outline. The first point is not
// repeated at the end.
std::vector<Point> FlattenOutline(const Outline& outline, double scale, double tolerance);
