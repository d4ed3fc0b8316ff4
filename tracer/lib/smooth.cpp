/*
 * Rounds a closed polygon by giving each vertex one segment between its two edge midpoints.
 * Neighbouring segments share a midpoint, so the outline stays joined, and BendAlpha both picks
 * corner or curve and sets how full the curve is.
 */
#include "smooth.h"

#include <algorithm>
#include <cmath>

namespace {

inline Point Mid(Point a, Point b) { return Point{0.5 * (a.x + b.x), 0.5 * (a.y + b.y)}; }
inline Point Toward(Point from, Point to, double t) {
  return Point{from.x + t * (to.x - from.x), from.y + t * (to.y - from.y)};
}

}  // namespace

double BendAlpha(Point m1, Point v, Point m2) {
  const double cx = m2.x - m1.x, cy = m2.y - m1.y;
  // Half the width of v's unit square across the chord, times the chord's length.
  const double reach = 0.5 * (std::fabs(cx) + std::fabs(cy));
  // Coinciding midpoints leave no chord to divide by, so the bend counts as the sharpest.
  if (reach <= 0) return 4.0 / 3.0;
  const double offset = std::fabs(cx * (v.y - m1.y) - cy * (v.x - m1.x));
  // The chord's length cancels here: m1 (0,0), v (1,1), m2 (2,0) give 2 / 1, hence an alpha of
  // 2/3.
  const double ratio = offset / reach;
  return ratio > 1 ? (4.0 / 3.0) * (1 - 1 / ratio) : 0.0;
}

void SmoothPolygon(const std::vector<Point>& vertices, double alphamax,
                   std::vector<Segment>& segments) {
  const std::size_t m = vertices.size();
  segments.resize(m);
  for (std::size_t t = 0; t < m; ++t) {
    const Point& v = vertices[t];
    const Point m1 = Mid(vertices[(t + m - 1) % m], v);
    const Point m2 = Mid(v, vertices[(t + 1) % m]);
    const double alpha = BendAlpha(m1, v, m2);
    Segment& s = segments[t];
    s.end = m2;
    // A zero alphamax asks for the bare polygon, gentle bends included.
    if (alpha > alphamax || alphamax <= 0) {
      s.kind = SegmentKind::Corner;
      s.c1 = v;
      s.c2 = v;
    } else {
      // Beyond 1 the controls would overshoot v.
      const double a = std::clamp(alpha, 0.55, 1.0);
      s.kind = SegmentKind::Bezier;
      s.c1 = Toward(m1, v, a);
      s.c2 = Toward(m2, v, a);
    }
  }
}
