// What tracing produces: closed outlines of corners and cubic curves, in input
// pixel coordinates (pixel (x, y) covers [x, x+1] x [y, y+1], y down).
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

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

// A cubic Bezier curve from p0 to p3 with controls p1, p2.
struct Cubic {
  Point p0, p1, p2, p3;
};

// Point of the cubic at parameter t.
inline Point CubicAt(const Cubic& c, double t) {
  const double s = 1 - t;
  const double a = s * s * s, b = 3 * s * s * t, d = 3 * s * t * t, e = t * t * t;
  return a * c.p0 + b * c.p1 + d * c.p2 + e * c.p3;
}

enum class SegmentKind : std::uint8_t { Corner, Bezier };

// Each segment starts where the previous one of its outline ends (the last
// one's end is the outline's start). A corner runs straight to `c2` (the
// vertex) and on to `end`; a Bezier is the cubic with controls `c1`, `c2`.
struct Segment {
  SegmentKind kind = SegmentKind::Corner;
  Point c1;
  Point c2;
  Point end;
};

// The cubic of a Bezier segment that starts at `start`.
inline Cubic CubicOf(Point start, const Segment& s) { return {start, s.c1, s.c2, s.end}; }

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
