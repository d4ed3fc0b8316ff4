#include "render/flatten.h"

#include <algorithm>
#include <cmath>

namespace {

// Refuses runaway counts from absurd or non-finite coordinates.
constexpr int kMaxSteps = 1 << 16;

}  // namespace

int CubicSteps(Point p0, Point p1, Point p2, Point p3, double tolerance) {
  // Over a step h the arc's midpoint lies h^2 / 8 |B''| from the chord, and
  // |B''| is at most 6 L, L the longer second difference: 0.75 L h^2. The
  // apex pair strays a third of that from the parabola through the step's
  // ends and midpoint; the cubic leaves that parabola by at most 0.008 h^3
  // times its third derivative, itself at most 12 L. Together under 0.35 L h^2.
  const double ax = p0.x - 2 * p1.x + p2.x, ay = p0.y - 2 * p1.y + p2.y;
  const double bx = p1.x - 2 * p2.x + p3.x, by = p1.y - 2 * p2.y + p3.y;
  const double l = std::sqrt(std::max(ax * ax + ay * ay, bx * bx + by * by));
  if (!(tolerance > 0)) return kMaxSteps;
  const double n = std::sqrt(0.35 * l / tolerance);
  if (!(n < kMaxSteps - 1)) return std::isfinite(n) ? kMaxSteps : 1;
  return static_cast<int>(n) + 1;
}

void FlattenCubic(Point p0, Point p1, Point p2, Point p3, double tolerance,
                  std::vector<Point>* out) {
  const int n = CubicSteps(p0, p1, p2, p3, tolerance);
  Point a = p0;
  for (int j = 0; j < n; ++j) {
    const Point b = StepStart(p0, p1, p2, p3, j + 1, n);
    out->push_back(StepApex(p0, p1, p2, p3, j, n, a, b));
    out->push_back(b);
    a = b;
  }
}

std::vector<Point> FlattenOutline(const Outline& outline, double scale, double tolerance) {
  std::vector<Point> points;
  if (outline.segments.empty()) return points;
  auto scaled = [scale](Point p) { return Point{p.x * scale, p.y * scale}; };
  Point current = scaled(outline.segments.back().end);
  for (const Segment& s : outline.segments) {
    const Point end = scaled(s.end);
    if (s.kind == SegmentKind::Corner) {
      points.push_back(scaled(s.c2));
      points.push_back(end);
    } else {
      FlattenCubic(current, scaled(s.c1), scaled(s.c2), end, tolerance, &points);
    }
    current = end;
  }
  points.pop_back();  // the start point, reached again
  return points;
}
