// Analytic test outlines in input pixel coordinates, as traced outlines are
// written, so the renderer can draw them exactly.
#pragma once

#include <cmath>
#include <numbers>
#include <vector>

#include "tracing.h"

namespace bench {

inline Segment Line(Point to) {
  Segment s;
  s.kind = SegmentKind::Corner;
  s.c2 = to;
  s.end = to;
  return s;
}

inline Segment Cubic(Point c1, Point c2, Point end) {
  Segment s;
  s.kind = SegmentKind::Bezier;
  s.c1 = c1;
  s.c2 = c2;
  s.end = end;
  return s;
}

inline Outline Polygon(const std::vector<Point>& v, int sign = 1) {
  Outline o;
  o.sign = sign;
  for (std::size_t i = 1; i <= v.size(); ++i) o.segments.push_back(Line(v[i % v.size()]));
  return o;
}

// A circle from eight cubics (radius error about 4e-6 of the radius).
// Clockwise on screen when sign is +1, the other way for a hole.
inline Outline Circle(double cx, double cy, double r, int sign = 1) {
  constexpr int n = 8;
  const double step = 2 * std::numbers::pi / n * sign;
  const double k = 4.0 / 3.0 * std::tan(step / 4) * r;
  Outline o;
  o.sign = sign;
  for (int i = 0; i < n; ++i) {
    const double a0 = i * step, a1 = (i + 1) * step;
    const Point p0{cx + r * std::cos(a0), cy + r * std::sin(a0)};
    const Point p1{cx + r * std::cos(a1), cy + r * std::sin(a1)};
    o.segments.push_back(Cubic({p0.x - k * std::sin(a0), p0.y + k * std::cos(a0)},
                               {p1.x + k * std::sin(a1), p1.y - k * std::cos(a1)}, p1));
  }
  return o;
}

inline std::vector<Point> RotatedRect(double cx, double cy, double w, double h, double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  std::vector<Point> v;
  for (const auto& [u, t] : {std::pair{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0.5}, {-0.5, 0.5}}) {
    const double x = u * w, y = t * h;
    v.push_back({cx + c * x - s * y, cy + s * x + c * y});
  }
  return v;
}

inline std::vector<Point> Star(double cx, double cy, double r0, double r1, int points,
                               double phase) {
  std::vector<Point> v;
  for (int i = 0; i < 2 * points; ++i) {
    const double a = phase + std::numbers::pi * i / points;
    const double r = (i % 2) ? r1 : r0;
    v.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return v;
}

}  // namespace bench
