#include "trace/smooth.h"

#include <algorithm>
#include <cmath>

namespace {

inline Point Mid(Point a, Point b) { return Point{0.5 * (a.x + b.x), 0.5 * (a.y + b.y)}; }
inline Point Toward(Point from, Point to, double t) {
  return Point{from.x + t * (to.x - from.x), from.y + t * (to.y - from.y)};
}

// Twice the signed area of the triangle o a b.
inline double Cross(Point o, Point a, Point b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// A right angle between two axis-aligned edges, each at least two pixels
// long.
bool IsLatticeRightAngle(Point a, Point v, Point b) {
  constexpr double kExact = 1e-9;
  const bool inAlongX = std::fabs(a.y - v.y) < kExact, inAlongY = std::fabs(a.x - v.x) < kExact;
  const bool outAlongX = std::fabs(b.y - v.y) < kExact, outAlongY = std::fabs(b.x - v.x) < kExact;
  if (!((inAlongX && outAlongY) || (inAlongY && outAlongX))) return false;
  const double in = std::fabs(a.x - v.x) + std::fabs(a.y - v.y);
  const double out = std::fabs(b.x - v.x) + std::fabs(b.y - v.y);
  return in >= 2 && out >= 2;
}

}  // namespace

double ControlFraction(Point m1, Point v, Point c1) {
  const double dx = v.x - m1.x, dy = v.y - m1.y;
  const double length = dx * dx + dy * dy;
  return length > 0 ? ((c1.x - m1.x) * dx + (c1.y - m1.y) * dy) / length : 0;
}

double TurnAlpha(Point a, Point v, Point b) {
  const double ax = v.x - a.x, ay = v.y - a.y, bx = b.x - v.x, by = b.y - v.y;
  if (ax * ax + ay * ay < kCornerEdge * kCornerEdge ||
      bx * bx + by * by < kCornerEdge * kCornerEdge)
    return 0;
  const double cosine = (ax * bx + ay * by) / std::sqrt((ax * ax + ay * ay) * (bx * bx + by * by));
  return std::min(4.0 / 3.0, (1 - cosine) / (1 - kCornerTurnCos));
}

double BendAlpha(Point m1, Point v, Point m2) {
  const double cx = m2.x - m1.x, cy = m2.y - m1.y;
  // Half the width of v's unit square across the chord, times the chord's length.
  const double reach = 0.5 * (std::fabs(cx) + std::fabs(cy));
  if (reach <= 0) return 4.0 / 3.0;
  const double offset = std::fabs(cx * (v.y - m1.y) - cy * (v.x - m1.x));
  const double ratio = offset / reach;
  return ratio > 1 ? (4.0 / 3.0) * (1 - 1 / ratio) : 0.0;
}

void SmoothVertex(const std::vector<Point>& vertices, std::size_t t, double alphamax, Segment& s) {
  const std::size_t m = vertices.size();
  const Point& v = vertices[t];
  const Point& prev = vertices[(t + m - 1) % m];
  const Point& next = vertices[(t + 1) % m];
  const Point m1 = Mid(prev, v);
  const Point m2 = Mid(v, next);
  // Such right angles at both ends of both edges make a box corner: what
  // a rectangle's corner digitises to, however small. A small disc can
  // digitise to one lone right angle, which stays round.
  const bool box = m >= 4 && IsLatticeRightAngle(prev, v, next) &&
                   IsLatticeRightAngle(vertices[(t + m - 2) % m], prev, v) &&
                   IsLatticeRightAngle(v, next, vertices[(t + 2) % m]);
  const double alpha = box ? 4.0 / 3.0 : std::max(BendAlpha(m1, v, m2), TurnAlpha(prev, v, next));
  s.end = m2;
  // A zero alphamax asks for the bare polygon, gentle bends included.
  if (alpha > alphamax || alphamax <= 0) {
    s.kind = SegmentKind::Corner;
    s.c1 = v;
    s.c2 = v;
  } else {
    const double a = std::clamp(alpha, 0.55, 1.0);
    s.kind = SegmentKind::Bezier;
    s.c1 = Toward(m1, v, a);
    s.c2 = Toward(m2, v, a);
  }
}

void SmoothPolygon(const std::vector<Point>& vertices, double alphamax,
                   std::vector<Segment>& segments) {
  const std::size_t m = vertices.size();
  segments.resize(m);
  for (std::size_t t = 0; t < m; ++t) SmoothVertex(vertices, t, alphamax, segments[t]);
}

void MatchEnclosedArea(const std::vector<Point>& vertices, double area,
                       std::vector<Segment>& segments) {
  const std::size_t m = segments.size();
  if (m < 3 || vertices.size() != m) return;
  // The outline's area (twice over) is that of the polygon through the edge
  // midpoints, plus each corner's triangle m1 v m2, plus for each curve
  // with controls at fraction a towards v the triangle times
  // a (6/5 - 3/10 a). With every a moved by d that is a quadratic in d.
  double k0 = 0, k1 = 0, k2 = 0;
  const Point origin = segments[m - 1].end;
  for (std::size_t t = 0; t < m; ++t) {
    const Point m1 = segments[(t + m - 1) % m].end, m2 = segments[t].end;
    k0 += Cross(origin, m1, m2);
    const double triangle = Cross(m1, vertices[t], m2);
    if (segments[t].kind == SegmentKind::Corner) {
      k0 += triangle;
      continue;
    }
    const double a = ControlFraction(m1, vertices[t], segments[t].c1);
    k0 += triangle * a * (1.2 - 0.3 * a);
    k1 += triangle * (1.2 - 0.6 * a);
    k2 -= triangle * 0.3;
  }
  k0 -= 2 * area;
  double d = 0;
  if (std::fabs(k2) > 1e-12) {
    const double discriminant = k1 * k1 - 4 * k2 * k0;
    if (discriminant >= 0) {
      const double root = std::sqrt(discriminant);
      const double d1 = (-k1 + root) / (2 * k2), d2 = (-k1 - root) / (2 * k2);
      d = std::fabs(d1) < std::fabs(d2) ? d1 : d2;
    } else {
      d = -k1 / (2 * k2);  // out of reach: as near as the curves go
    }
  } else if (std::fabs(k1) > 1e-12) {
    d = -k0 / k1;
  }
  if (!std::isfinite(d)) return;
  d = std::clamp(d, -kMostAreaShift, kMostAreaShift);
  for (std::size_t t = 0; t < m; ++t) {
    Segment& s = segments[t];
    if (s.kind == SegmentKind::Corner) continue;
    const Point m1 = segments[(t + m - 1) % m].end, v = vertices[t];
    const double a = std::clamp(ControlFraction(m1, v, s.c1) + d, kLeastControl, 4.0 / 3.0);
    s.c1 = Toward(m1, v, a);
    s.c2 = Toward(s.end, v, a);
  }
}
