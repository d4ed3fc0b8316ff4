// Pixels clipped by lines: the convex pieces of a pixel on one side of a
// few lines, and their areas.
#pragma once

#include "geom/point.h"

// A convex polygon small enough to clip without allocating: a pixel cut by
// up to four lines.
struct ConvexPolygon {
  static constexpr int kMost = 8;
  // Only the first `count` are ever read, so the rest are left unset:
  // clearing them all costs more than clipping.
  union {
    Point at[kMost];
  };
  int count = 0;
  ConvexPolygon() {}
};

// The unit square of pixel (px, py), clockwise on a y-down screen.
inline ConvexPolygon PixelSquare(int px, int py) {
  ConvexPolygon q;
  q.at[0] = {static_cast<double>(px), static_cast<double>(py)};
  q.at[1] = {px + 1.0, static_cast<double>(py)};
  q.at[2] = {px + 1.0, py + 1.0};
  q.at[3] = {static_cast<double>(px), py + 1.0};
  q.count = 4;
  return q;
}

// Hands `keep` the corners of poly's part on the kept side of the line
// through `at` along `dir` (where side * Cross(dir, q - at) >= 0: its right
// on a y-down screen for side 1, its left for side -1), in order from
// poly's first corner on: its own corners there and the crossings of the
// edges that change sides.
template <class Keep>
void ClipCorners(const ConvexPolygon& poly, Point at, Point dir, double side, Keep keep) {
  const int count = poly.count;
  if (count == 0) return;
  const Point first = poly.at[0];
  const double firstSide = side * Cross(dir, first - at);
  Point a = first;
  double fa = firstSide;
  for (int i = 0; i < count; ++i) {
    const bool last = i + 1 == count;
    const Point b = last ? first : poly.at[i + 1];
    const double fb = last ? firstSide : side * Cross(dir, b - at);
    if (fa >= 0) keep(a);
    if ((fa >= 0) != (fb >= 0)) keep(a + (fa / (fa - fb)) * (b - a));
    a = b;
    fa = fb;
  }
}

// Twice the area of a convex polygon, summed over the fan from its first
// corner as the corners come.
struct FanArea {
  Point first, last;
  int count = 0;
  double twice = 0;
  void Add(Point q) {
    if (count == 0)
      first = q;
    else if (count >= 2)
      twice += Cross(last - first, q - first);
    last = q;
    ++count;
  }
};

// The part of `in` on the kept side of the line (as ClipCorners), in `out`.
inline void Clip(const ConvexPolygon& in, Point at, Point dir, double side, ConvexPolygon& out) {
  out.count = 0;
  ClipCorners(in, at, dir, side, [&](Point q) {
    if (out.count < ConvexPolygon::kMost) out.at[out.count++] = q;
  });
}

// Clips `poly` in place to the kept side of the line (as ClipCorners) and
// returns the area left.
inline double ClipInPlace(ConvexPolygon& poly, Point at, Point dir, double side = 1) {
  ConvexPolygon out;
  FanArea area;
  ClipCorners(poly, at, dir, side, [&](Point q) {
    if (out.count < ConvexPolygon::kMost) out.at[out.count++] = q;
    area.Add(q);
  });
  poly = out;
  return 0.5 * area.twice;
}

// The area of poly's part on the kept side of the line, leaving poly as it is.
inline double ClippedArea(const ConvexPolygon& poly, Point at, Point dir, double side = 1) {
  FanArea area;
  ClipCorners(poly, at, dir, side, [&](Point q) { area.Add(q); });
  return 0.5 * area.twice;
}

// The area of pixel (x, y) on the kept side of both lines of the corner
// from -> v -> to (as ClipCorners with `side`): for side 1, the part
// inside a corner the path turns clockwise at.
double WedgeIn(int x, int y, Point from, Point v, Point to, double side);
