#include "trace/refine.h"

#include <algorithm>
#include <cmath>

#include "trace/smooth.h"

namespace {

// How far a corner between two lines may reach from its lattice point: the
// tip of a sharp corner lies as far beyond the pixels that keep it as one
// over the sine of its half angle, and thresholding loses those tips first.
double CornerReach(const EdgeLine& in, const EdgeLine& out) {
  const double turnCos = std::clamp(in.nx * out.nx + in.ny * out.ny, -1.0, 1.0);
  const double halfAngleSine = std::sqrt(0.5 * (1 + turnCos));
  return kCornerReach / std::max(halfAngleSine, 1 / kMostReachScale);
}

// Chords per half curve when an edge is measured: more measure it more
// closely, at more cost. Chosen by hand.
constexpr int kPieces = 4;
// A curve over fewer steps has too few to fit its controls to. Chosen by
// hand.
constexpr int kFewestFittedSteps = 4;
// With the greys, corners between edges this long at least reach to where
// their lines meet. Chosen by hand.
constexpr int kShortestReachingEdge = 3;

// Steps of polygon edge t.
int EdgeLength(const std::vector<std::int32_t>& vertices, int n, int t) {
  const int m = static_cast<int>(vertices.size());
  t = (t + m) % m;
  return (t + 1 < m ? vertices[t + 1] : vertices[0] + n) - vertices[t];
}

// A curve, not a corner, turning gently from edge t - 1 to edge t.
bool BendsGently(const std::vector<Point>& v, const std::vector<Segment>& segments, int t) {
  const int m = static_cast<int>(v.size());
  if (segments[t].kind == SegmentKind::Corner) return false;
  const Point a = v[(t + m - 1) % m], c = v[t], b = v[(t + 1) % m];
  const Point in = c - a, out = b - c;
  const double dot = Dot(in, out);
  return dot > 0 && dot * dot >= kGentlestRefinedTurnCos * kGentlestRefinedTurnCos * Dot(in, in) *
                                     Dot(out, out);
}

// The mean height along `normal` above `origin` of the step points
// from..to - 1, weighted by their trust (all alike when none is trusted).
double MeanHeight(const StepPoints& greys, int n, int from, int to, Point normal, Point origin) {
  double sum = 0, weights = 0, plain = 0;
  for (int j = from, i = from % n; j < to; ++j) {
    const double h = Dot(normal, greys.at[i] - origin), w = greys.weight[i];
    sum += w * h;
    weights += w;
    plain += h;
    if (++i == n) i = 0;
  }
  return weights > 0 ? sum / weights : plain / (to - from);
}

// Mean distance across edge e from the outline to the midpoints of the unit
// steps from..to - 1 the edge spans, positive along the line's normal.
// With `greys`, their step points stand for the midpoints, each as far as it
// is trusted; with none trusted, all of them.
double EdgeResidual(const LatticePoint* p, int n, const LatticeSums& sums, const StepPoints* greys,
                    int from, int to, const EdgeLine& line, const std::vector<Segment>& segments,
                    int e) {
  const int m = static_cast<int>(segments.size());
  const Point origin{static_cast<double>(p[0].x), static_cast<double>(p[0].y)};
  const Point normal{line.nx, line.ny}, course{line.ny, -line.nx};
  // The outline along the edge, from vertex e to vertex e + 1 (the second
  // half of segment e, the first of segment e + 1), in the line's frame:
  // s along it, h across.
  double s[2 * kPieces + 1], h[2 * kPieces + 1];
  int count = 0;
  for (int k = 0; k < 2; ++k) {
    const int t = (e + k) % m;
    const Point start = segments[(t + m - 1) % m].end;
    for (int i = k; i <= kPieces; ++i) {
      const Point c =
          SegmentAt(start, segments[t], 0.5 * (static_cast<double>(i) / kPieces + 1 - k));
      s[count] = Dot(c - origin, course);
      h[count] = Dot(normal, c - origin);
      ++count;
    }
  }
  // Gentle bends keep s running one way; make it increase.
  const double direction = s[count - 1] >= s[0] ? 1 : -1;
  for (int i = 0; i < count; ++i) s[i] *= direction;
  // The midpoints' mean height comes from the path's prefix sums, their
  // span along the edge from the first and the last.
  const int steps = to - from;
  const Point twiceSum{
      static_cast<double>(sums.x[to] - sums.x[from] + sums.x[to + 1] - sums.x[from + 1]),
      static_cast<double>(sums.y[to] - sums.y[from] + sums.y[to + 1] - sums.y[from + 1])};
  double meanHeight = 0.5 * Dot(normal, twiceSum) / steps;
  if (greys) meanHeight = MeanHeight(*greys, n, from, to, normal, origin);
  auto along = [&](int j) {
    const LatticePoint& a = p[j % n];
    const LatticePoint& b = p[(j + 1) % n];
    const Point middle = greys ? greys->at[j % n] : Point{0.5 * (a.x + b.x), 0.5 * (a.y + b.y)};
    return direction * Dot(middle - origin, course);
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

// The control fraction that fits curve t best, in the least-squares sense,
// to the midpoints of the unit steps it spans (from the middle of edge t - 1
// to the middle of edge t); 0 when nothing settles it. Across its chord
// m1 m2 the curve with fraction a stands 3 a h_v tau (1 - tau) high at tau,
// h_v being the vertex's height; each midpoint is matched to the tau whose
// point lies level with it along the chord.
double FittedControl(const LatticePoint* p, int n, const StepPoints* greys,
                     const std::vector<std::int32_t>& vertices, const std::vector<Point>& adjusted,
                     const std::vector<Segment>& segments, int t, double a) {
  const int m = static_cast<int>(segments.size());
  const Point m1 = segments[(t + m - 1) % m].end, m2 = segments[t].end, v = adjusted[t];
  const Point c = m2 - m1;
  const double chord = std::sqrt(Dot(c, c));
  if (chord < 1e-9) return 0;
  const double inverseChord = 1 / chord;
  const Point u = c * inverseChord;
  Point normal{-u.y, u.x};
  double height = Dot(normal, v - m1);
  if (height < 0) normal = -normal, height = -height;
  const double along = Dot(u, v - m1);
  // Only where the curve runs one way along its chord.
  if (height < 1e-6 || along < 0 || along > chord) return 0;
  // Along the chord the curve is the cubic with controls 0, a along,
  // chord - a (chord - along), chord: s(tau) = tau (k1 + tau (k2 + tau k3)).
  const double s1 = a * along, s2 = chord - a * (chord - along);
  const double k1 = 3 * s1, k2 = 3 * (s2 - 2 * s1), k3 = chord + 3 * (s1 - s2);
  const int before = vertices[(t + m - 1) % m], here = vertices[t], after = vertices[(t + 1) % m];
  const int from = here - (here - before + n) % n / 2, to = here + (after - here + n) % n / 2;
  if (to - from < kFewestFittedSteps) return 0;
  double fit = 0, squares = 0;
  int i = (from % n + n) % n;
  for (int j = from; j < to; ++j) {
    const int next = i + 1 == n ? 0 : i + 1;
    const Point q =
        (greys ? greys->at[i] : Point{0.5 * (p[i].x + p[next].x), 0.5 * (p[i].y + p[next].y)}) - m1;
    const bool trusted = !greys || greys->weight[i] > 0;
    i = next;
    if (!trusted) continue;
    const double qs = Dot(u, q);
    if (qs <= 0 || qs >= chord) continue;
    double tau = qs * inverseChord;
    // One Newton step from the chord's own fraction is near enough.
    const double value = tau * (k1 + tau * (k2 + tau * k3)) - qs;
    const double slope = k1 + tau * (2 * k2 + tau * 3 * k3);
    if (slope > 1e-9) tau = std::clamp(tau - value / slope, 0.0, 1.0);
    const double gain = 3 * height * tau * (1 - tau);
    fit += Dot(normal, q) * gain;
    squares += gain * gain;
  }
  return squares > 1e-12 ? fit / squares : 0;
}

void SmoothAround(const std::vector<Point>& adjusted, const std::vector<std::uint8_t>& moved,
                  double alphamax, std::vector<Segment>& segments,
                  const std::vector<Point>* lattice) {
  const int m = static_cast<int>(adjusted.size());
  for (int t = 0; t < m; ++t) {
    bool near = false;
    for (int k = -2; k <= 2; ++k) near |= moved[(t + k + m) % m] != 0;
    if (near) SmoothVertex(adjusted, static_cast<std::size_t>(t), alphamax, segments[t], lattice);
  }
}

}  // namespace

void RefineOutline(const LatticePoint* p, int n, const LatticeSums& sums, const StepPoints* greys,
                   const std::vector<Point>* lattice, const std::vector<std::int32_t>& vertices,
                   double alphamax, std::vector<EdgeLine>& lines, std::vector<Point>& adjusted,
                   std::vector<Segment>& segments, RefineScratch& scratch) {
  const int m = static_cast<int>(vertices.size());
  if (m < 3) return;
  std::vector<double>& shift = scratch.shift;
  std::vector<std::uint8_t>& marked = scratch.marked;
  marked.assign(static_cast<std::size_t>(m), 0);

  // Corners reach as far as their lines meet, within kCornerReach.
  bool any = false;
  for (int t = 0; t < m; ++t) {
    if (segments[t].kind != SegmentKind::Corner) continue;
    // Lines through the step points of a short edge turn too freely to
    // reach further by.
    if (greys && (EdgeLength(vertices, n, t - 1) < kShortestReachingEdge ||
                  EdgeLength(vertices, n, t) < kShortestReachingEdge))
      continue;
    const Point q =
        PlaceVertex(p, vertices, lines, t,
                    greys ? CornerReach(lines[(t + m - 1) % m], lines[t]) : kCornerReach);
    if (q.x == adjusted[t].x && q.y == adjusted[t].y) continue;
    adjusted[t] = q;
    marked[t] = 1;
    any = true;
  }
  if (any) SmoothAround(adjusted, marked, alphamax, segments, lattice);

  // Edges between gentle bends move onto their steps.
  shift.assign(static_cast<std::size_t>(m), 0.0);
  for (int t = 0; t < m; ++t) marked[t] = BendsGently(adjusted, segments, t);
  any = false;
  for (int e = 0; e < m; ++e) {
    const int to = e + 1 < m ? vertices[e + 1] : vertices[0] + n;
    if (!marked[e] || !marked[(e + 1) % m] || to - vertices[e] < kShortestRefinedEdge) continue;
    shift[e] = EdgeResidual(p, n, sums, greys, vertices[e], to, lines[e], segments, e);
    any |= shift[e] != 0;
  }
  if (any) {
    // Vertex t lies on lines t - 1 and t; `marked` now holds the vertices
    // that move.
    for (int t = 0; t < m; ++t) marked[t] = shift[t] != 0 || shift[(t + m - 1) % m] != 0;
    for (int e = 0; e < m; ++e) lines[e].d += kOverRelaxation * shift[e];
    for (int t = 0; t < m; ++t)
      if (marked[t]) adjusted[t] = PlaceVertex(p, vertices, lines, t);
    SmoothAround(adjusted, marked, alphamax, segments, lattice);
  }

  // Curves bend as far towards their vertices as their steps say.
  for (int t = 0; t < m; ++t) {
    Segment& g = segments[t];
    if (g.kind != SegmentKind::Bezier) continue;
    // Only further: the bend's own measure holds it back already, and the
    // steps of a round shape's flat sides would pull its curves flat.
    const Point m1 = segments[(t + m - 1) % m].end, v = adjusted[t];
    const double current = ControlFraction(m1, v, g.c1);
    const double fitted = FittedControl(p, n, greys, vertices, adjusted, segments, t, current);
    if (!(fitted > current)) continue;
    const double a = std::min(fitted, ControlLimit(m1, v, g.end));
    g.c1 = Lerp(m1, v, a);
    g.c2 = Lerp(g.end, v, a);
  }
}
