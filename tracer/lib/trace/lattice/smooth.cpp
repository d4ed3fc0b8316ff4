#include "trace/lattice/smooth.h"

#include <algorithm>
#include <cmath>

namespace {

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
  const Point d = v - m1;
  const double length = Dot(d, d);
  return length > 0 ? Dot(c1 - m1, d) / length : 0;
}

double ControlLimit(Point m1, Point v, Point m2) {
  const Point a = m1 - v, b = m2 - v;
  const double shorter = std::sqrt(std::min(Dot(a, a), Dot(b, b)));
  if (!(shorter > 1e-12)) return kMostControl;
  // The farther end's distance from the other edge's line.
  const double reach = std::fabs(Cross(a, b)) / shorter;
  if (!(reach > 27 * kMostOvershoot)) return kMostControl;
  // Solve 4 u^3 / (27 (1 + u)^2) = r, r = kMostOvershoot / reach < 1/27,
  // for u = k - 1 in (0, 1): u = cbrt(27 r / 4) (1 + u)^(2/3) iterated from
  // 0 climbs to the root from below (a little short of it is the safe
  // side), the gap shrinking at least 2.4-fold a step.
  const double c = std::cbrt(6.75 * kMostOvershoot / reach);
  double u = 0;
  for (int i = 0; i < 8; ++i) u = c * std::cbrt((1 + u) * (1 + u));
  return 1 + u / 3;
}

double TurnAlpha(Point a, Point v, Point b) {
  const Point in = v - a, out = b - v;
  const double inSquared = Dot(in, in), outSquared = Dot(out, out);
  if (inSquared < kCornerEdge * kCornerEdge || outSquared < kCornerEdge * kCornerEdge) return 0;
  const double cosine = Dot(in, out) / std::sqrt(inSquared * outSquared);
  return std::min(kMostControl, (1 - cosine) / (1 - kCornerTurnCos));
}

double BendAlpha(Point m1, Point v, Point m2) {
  const Point chord = m2 - m1;
  // Half the width of v's unit square across the chord, times the chord's length.
  const double reach = 0.5 * (std::fabs(chord.x) + std::fabs(chord.y));
  if (reach <= 0) return kMostControl;
  const double offset = std::fabs(Cross(chord, v - m1));
  const double ratio = offset / reach;
  return ratio > 1 ? kMostControl * (1 - 1 / ratio) : 0.0;
}

void SmoothVertex(const std::vector<Point>& vertices, const std::vector<Point>& boxShape,
                  std::size_t t, double alphamax, Segment& s) {
  const std::size_t m = vertices.size();
  const Point& v = vertices[t];
  const Point& prev = vertices[(t + m - 1) % m];
  const Point& next = vertices[(t + 1) % m];
  const Point m1 = 0.5 * (prev + v);
  const Point m2 = 0.5 * (v + next);
  // Such right angles at both ends of both edges make a box corner: what
  // a rectangle's corner digitises to, however small. A small disc can
  // digitise to one lone right angle, which stays round.
  const std::vector<Point>& shape = boxShape;
  const bool box = m >= 4 &&
                   IsLatticeRightAngle(shape[(t + m - 1) % m], shape[t], shape[(t + 1) % m]) &&
                   IsLatticeRightAngle(shape[(t + m - 2) % m], shape[(t + m - 1) % m], shape[t]) &&
                   IsLatticeRightAngle(shape[t], shape[(t + 1) % m], shape[(t + 2) % m]);
  const double alpha =
      box ? kMostControl : std::max(BendAlpha(m1, v, m2), TurnAlpha(prev, v, next));
  s.end = m2;
  // A zero alphamax asks for the bare polygon, gentle bends included.
  if (alpha > alphamax || alphamax <= 0) {
    s.kind = SegmentKind::Corner;
    s.c1 = v;
    s.c2 = v;
  } else {
    const double a = std::clamp(alpha, kLeastSmoothedControl, kMostSmoothedControl);
    s.kind = SegmentKind::Bezier;
    s.c1 = Lerp(m1, v, a);
    s.c2 = Lerp(m2, v, a);
  }
}

void SmoothPolygon(const std::vector<Point>& vertices, const std::vector<Point>& boxShape,
                   double alphamax, std::vector<Segment>& segments) {
  const std::size_t m = vertices.size();
  segments.resize(m);
  for (std::size_t t = 0; t < m; ++t) SmoothVertex(vertices, boxShape, t, alphamax, segments[t]);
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
    k0 += Cross(m1 - origin, m2 - origin);
    const double triangle = Cross(vertices[t] - m1, m2 - m1);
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
    const double a =
        std::clamp(ControlFraction(m1, v, s.c1) + d, kLeastControl, ControlLimit(m1, v, s.end));
    s.c1 = Lerp(m1, v, a);
    s.c2 = Lerp(s.end, v, a);
  }
}
