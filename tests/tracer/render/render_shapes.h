// Outlines built by hand for the renderer's tests, and an independent
// oracle: the exact area of a polygon inside a pixel, by clipping.
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "tracing.h"

namespace render_shapes {

// A closed polygon as corner segments: each vertex a corner, the outline
// running through the edges' midpoints.
inline Outline Polygon(const std::vector<Point>& v, int sign = 1) {
  Outline o;
  o.sign = sign;
  const std::size_t n = v.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Point& a = v[i];
    const Point& b = v[(i + 1) % n];
    Segment s;
    s.kind = SegmentKind::Corner;
    s.c2 = a;
    s.end = {(a.x + b.x) / 2, (a.y + b.y) / 2};
    o.segments.push_back(s);
  }
  return o;
}

// Clockwise on a y-down screen (positive area) for an outer outline.
inline std::vector<Point> Rect(double x0, double y0, double x1, double y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

inline std::vector<Point> Reversed(std::vector<Point> v) {
  std::reverse(v.begin(), v.end());
  return v;
}

// A circle from four cubics (radius error under 0.03 %).
inline Outline Disc(double cx, double cy, double r, int sign = 1) {
  const double k = 0.5522847498 * r;
  Outline o;
  o.sign = sign;
  // Quarter arcs from angle 0 (east) clockwise on screen: east, south, west, north.
  const Point e{cx + r, cy}, s{cx, cy + r}, w{cx - r, cy}, n{cx, cy - r};
  auto arc = [&](Point c1, Point c2, Point end) {
    Segment seg;
    seg.kind = SegmentKind::Bezier;
    seg.c1 = c1;
    seg.c2 = c2;
    seg.end = end;
    o.segments.push_back(seg);
  };
  arc({e.x, e.y + k}, {s.x + k, s.y}, s);
  arc({s.x - k, s.y}, {w.x, w.y + k}, w);
  arc({w.x, w.y - k}, {n.x - k, n.y}, n);
  arc({n.x + k, n.y}, {e.x, e.y - k}, e);
  if (sign < 0) {
    // Same circle, traversed the other way.
    Outline r2;
    r2.sign = sign;
    const std::size_t m = o.segments.size();
    for (std::size_t i = 0; i < m; ++i) {
      const Segment& f = o.segments[m - 1 - i];
      const Point start = o.segments[(2 * m - 2 - i) % m].end;
      Segment b;
      b.kind = SegmentKind::Bezier;
      b.c1 = f.c2;
      b.c2 = f.c1;
      b.end = start;
      r2.segments.push_back(b);
    }
    return r2;
  }
  return o;
}

inline std::vector<Point> RegularPolygon(double cx, double cy, double r, int n, double phase = 0) {
  std::vector<Point> v;
  for (int i = 0; i < n; ++i) {
    const double a = phase + 2 * std::numbers::pi * i / n;
    v.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return v;
}

inline std::vector<Point> Star(double cx, double cy, double r0, double r1, int points) {
  std::vector<Point> v;
  for (int i = 0; i < 2 * points; ++i) {
    const double a = std::numbers::pi * i / points;
    const double r = (i % 2) ? r1 : r0;
    v.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return v;
}

inline double SignedArea(const std::vector<Point>& v) {
  double a = 0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const Point& p = v[i];
    const Point& q = v[(i + 1) % v.size()];
    a += p.x * q.y - q.x * p.y;
  }
  return a / 2;
}

// Area of the polygon (any simple one) inside the box, by clipping it against
// the box's four sides in turn.
inline double AreaInBox(const std::vector<Point>& poly, double x0, double y0, double x1,
                        double y1) {
  std::vector<Point> cur = poly, next;
  auto clip = [&](auto inside, auto cross) {
    next.clear();
    for (std::size_t i = 0; i < cur.size(); ++i) {
      const Point a = cur[i], b = cur[(i + 1) % cur.size()];
      const bool ia = inside(a), ib = inside(b);
      if (ia) next.push_back(a);
      if (ia != ib) next.push_back(cross(a, b));
    }
    cur.swap(next);
  };
  auto atX = [](Point a, Point b, double x) {
    return Point{x, a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x)};
  };
  auto atY = [](Point a, Point b, double y) {
    return Point{a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y), y};
  };
  clip([&](Point p) { return p.x >= x0; }, [&](Point a, Point b) { return atX(a, b, x0); });
  clip([&](Point p) { return p.x <= x1; }, [&](Point a, Point b) { return atX(a, b, x1); });
  clip([&](Point p) { return p.y >= y0; }, [&](Point a, Point b) { return atY(a, b, y0); });
  clip([&](Point p) { return p.y <= y1; }, [&](Point a, Point b) { return atY(a, b, y1); });
  return cur.size() < 3 ? 0.0 : std::fabs(SignedArea(cur));
}

inline Tracing Picture(int width, int height, std::vector<Outline> outlines) {
  Tracing t;
  t.width = width;
  t.height = height;
  t.outlines = std::move(outlines);
  return t;
}

}  // namespace render_shapes
