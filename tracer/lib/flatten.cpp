#include "flatten.h"

#include <algorithm>
#include <cmath>

namespace {

// Refuses runaway counts from absurd or non-finite coordinates.
constexpr int kMaxSteps = 1 << 16;

}  // namespace

int CubicSteps(Point p0, Point p1, Point p2, Point p3, double tolerance) {
  // The second derivative is 6 times a blend of the two second differences,
  // so its length is at most 6 L; a chord over a parameter step h strays at
  // most h^2 / 8 of that: 0.75 L / n^2 for n steps.
  const double ax = p0.x - 2 * p1.x + p2.x, ay = p0.y - 2 * p1.y + p2.y;
  const double bx = p1.x - 2 * p2.x + p3.x, by = p1.y - 2 * p2.y + p3.y;
  const double l = std::sqrt(std::max(ax * ax + ay * ay, bx * bx + by * by));
  if (!(tolerance > 0)) return kMaxSteps;
  const double n = std::sqrt(0.75 * l / tolerance);
  if (!(n < kMaxSteps - 1)) return std::isfinite(n) ? kMaxSteps : 1;
  return static_cast<int>(n) + 1;
}

void FlattenCubic(Point p0, Point p1, Point p2, Point p3, double tolerance,
                  std::vector<Point>* out) {
  const int n = CubicSteps(p0, p1, p2, p3, tolerance);
  const double step = 1.0 / n;
  for (int i = 1; i < n; ++i) out->push_back(CubicAt(p0, p1, p2, p3, i * step));
  out->push_back(p3);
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
