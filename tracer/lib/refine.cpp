#include "refine.h"

#include <algorithm>
#include <cmath>

#include "smooth.h"

namespace {

constexpr int kPieces = 4;  // per half curve, when the outline is measured

inline Point CurveAt(Point a, const Segment& s, double t) {
  if (s.kind == SegmentKind::Corner) {
    const Point& from = t < 0.5 ? a : s.c2;
    const Point& to = t < 0.5 ? s.c2 : s.end;
    const double u = t < 0.5 ? 2 * t : 2 * t - 1;
    return Point{from.x + u * (to.x - from.x), from.y + u * (to.y - from.y)};
  }
  const double u = 1 - t;
  const double b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
  return Point{b0 * a.x + b1 * s.c1.x + b2 * s.c2.x + b3 * s.end.x,
               b0 * a.y + b1 * s.c1.y + b2 * s.c2.y + b3 * s.end.y};
}

// A curve, not a corner, turning gently from edge t - 1 to edge t.
bool BendsGently(const std::vector<Point>& v, const std::vector<Segment>& segments, int t) {
  const int m = static_cast<int>(v.size());
  if (segments[t].kind == SegmentKind::Corner) return false;
  const Point a = v[(t + m - 1) % m], c = v[t], b = v[(t + 1) % m];
  const double ax = c.x - a.x, ay = c.y - a.y, bx = b.x - c.x, by = b.y - c.y;
  const double dot = ax * bx + ay * by;
  return dot > 0 && dot * dot >= kGentlestRefinedTurnCos * kGentlestRefinedTurnCos *
                                     (ax * ax + ay * ay) * (bx * bx + by * by);
}

// Mean distance across edge e from the outline to the midpoints of the unit
// steps from..to - 1 the edge spans, positive along the line's normal.
double EdgeResidual(const LatticePoint* p, int n, const LatticeSums& sums, int from, int to,
                    const EdgeLine& line, const std::vector<Segment>& segments, int e) {
  const int m = static_cast<int>(segments.size());
  const double ox = p[0].x, oy = p[0].y;
  // The outline along the edge, from vertex e to vertex e + 1 (the second
  // half of segment e, the first of segment e + 1), in the line's frame:
  // s along it, h across.
  double s[2 * kPieces + 1], h[2 * kPieces + 1];
  int count = 0;
  for (int k = 0; k < 2; ++k) {
    const int t = (e + k) % m;
    const Point start = segments[(t + m - 1) % m].end;
    for (int i = k; i <= kPieces; ++i) {
      const Point c = CurveAt(start, segments[t], 0.5 * (static_cast<double>(i) / kPieces + 1 - k));
      s[count] = line.ny * (c.x - ox) - line.nx * (c.y - oy);
      h[count] = line.nx * (c.x - ox) + line.ny * (c.y - oy);
      ++count;
    }
  }
  // Gentle bends keep s running one way; make it increase.
  const double direction = s[count - 1] >= s[0] ? 1 : -1;
  for (int i = 0; i < count; ++i) s[i] *= direction;
  // The midpoints' mean height comes from the path's prefix sums, their
  // span along the edge from the first and the last.
  const int steps = to - from;
  const double sx =
      static_cast<double>(sums.x[to] - sums.x[from] + sums.x[to + 1] - sums.x[from + 1]);
  const double sy =
      static_cast<double>(sums.y[to] - sums.y[from] + sums.y[to + 1] - sums.y[from + 1]);
  const double meanHeight = 0.5 * (line.nx * sx + line.ny * sy) / steps;
  auto along = [&](int j) {
    const LatticePoint& a = p[j % n];
    const LatticePoint& b = p[(j + 1) % n];
    return direction * (line.ny * (0.5 * (a.x + b.x) - ox) - line.nx * (0.5 * (a.y + b.y) - oy));
  };
  const double lo = std::max(std::min(along(from), along(to - 1)), s[0]);
  const double hi = std::min(std::max(along(from), along(to - 1)), s[count - 1]);
  if (!(hi - lo > 1e-9)) return 0;
  // The outline's mean height over that span, the midpoints taken as spread
  // evenly along it.
  double integral = 0;
  for (int i = 0; i + 1 < count; ++i) {
    const double a = std::max(lo, s[i]), b = std::min(hi, s[i + 1]);
    const double width = s[i + 1] - s[i];
    if (b <= a || width <= 1e-12) continue;
    const double slope = (h[i + 1] - h[i]) / width;
    integral += (h[i] + slope * (0.5 * (a + b) - s[i])) * (b - a);
  }
  return meanHeight - integral / (hi - lo);
}

}  // namespace

void RefineOutline(const LatticePoint* p, int n, const LatticeSums& sums,
                   const std::vector<std::int32_t>& vertices, double alphamax,
                   std::vector<EdgeLine>& lines, std::vector<Point>& adjusted,
                   std::vector<Segment>& segments, RefineScratch& scratch) {
  const int m = static_cast<int>(vertices.size());
  if (m < 3) return;
  std::vector<double>& shift = scratch.shift;
  std::vector<std::uint8_t>& gentle = scratch.gentle;
  shift.assign(static_cast<std::size_t>(m), 0.0);
  gentle.resize(static_cast<std::size_t>(m));
  bool any = false;
  for (int t = 0; t < m; ++t) gentle[t] = BendsGently(adjusted, segments, t);
  for (int e = 0; e < m; ++e) {
    const int to = e + 1 < m ? vertices[e + 1] : vertices[0] + n;
    if (!gentle[e] || !gentle[(e + 1) % m] || to - vertices[e] < kShortestRefinedEdge) continue;
    shift[e] = EdgeResidual(p, n, sums, vertices[e], to, lines[e], segments, e);
    any |= shift[e] != 0;
  }
  if (!any) return;
  // Vertex t lies on lines t - 1 and t; segment t depends on vertices t - 2
  // to t + 2. `gentle` now marks the vertices that move.
  for (int t = 0; t < m; ++t) gentle[t] = shift[t] != 0 || shift[(t + m - 1) % m] != 0;
  for (int e = 0; e < m; ++e) lines[e].d += kOverRelaxation * shift[e];
  for (int t = 0; t < m; ++t)
    if (gentle[t]) adjusted[t] = PlaceVertex(p, vertices, lines, t);
  for (int t = 0; t < m; ++t) {
    bool near = false;
    for (int k = -2; k <= 2; ++k) near |= gentle[(t + k + m) % m] != 0;
    if (near) SmoothVertex(adjusted, static_cast<std::size_t>(t), alphamax, segments[t]);
  }
}
