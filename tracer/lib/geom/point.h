// Points and vectors of the plane, in pixels, y down.
#pragma once

#include <algorithm>
#include <cmath>

struct Point {
  double x = 0;
  double y = 0;
};

// Each operator works component by component, in the order written, so
// that a formula keeps its rounding whether spelt with them or by hand.
inline Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
inline Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
inline Point operator-(Point p) { return {-p.x, -p.y}; }
inline Point operator*(double k, Point p) { return {k * p.x, k * p.y}; }
inline Point operator*(Point p, double k) { return {p.x * k, p.y * k}; }
inline Point operator/(Point p, double k) { return {p.x / k, p.y / k}; }
inline double Dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }
// Twice the signed area of the triangle 0 a b; positive when b lies
// clockwise of a on a y-down screen.
inline double Cross(Point a, Point b) { return a.x * b.y - a.y * b.x; }
// The point a fraction t of the way from a to b.
inline Point Lerp(Point a, Point b, double t) { return a + t * (b - a); }
// v scaled to unit length, or 0 when it has none to speak of.
inline Point Unit(Point v) {
  const double length = std::sqrt(Dot(v, v));
  return length > 1e-12 ? v / length : Point{};
}

// The squared distance from q to the segment from a to b. Beyond either
// end the nearest point is that end, which needs no division.
inline double SquaredDistanceToSegment(Point a, Point b, Point q) {
  const Point d = b - a, e = q - a;
  const double length = Dot(d, d), along = Dot(e, d);
  if (!(length > 1e-18) || along <= 0) return Dot(e, e);
  const Point f = along >= length ? e - d : e - std::min(along / length, 1.0) * d;
  return Dot(f, f);
}
