#include "trace/lattice/refine.h"

#include <algorithm>
#include <cmath>

#include "trace/lattice/smooth.h"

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
// closely, at more cost. Chosen by hand; no record of the cases.
constexpr int kPieces = 4;
// A curve over fewer steps has too few to fit its controls to. Chosen by
// hand; no record of the cases.
constexpr int kFewestFittedSteps = 4;
// With the greys, corners between edges this long at least reach to where
// their lines meet. Chosen by hand; no record of the cases.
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

// The mean height along `normal` above `origin` of the samples of steps
// from..to - 1, weighted by their trust (all alike when none is trusted).
// The lattice's midpoints, all trusted, sum exactly as points, and are.
double MeanHeight(const EdgeSamples& samples, int n, int from, int to, Point normal, Point origin) {
  if (!samples.offLattice) {
    Point sum;
    for (int j = from, i = from % n; j < to; ++j) {
      sum = sum + (samples.at[i] - origin);
      if (++i == n) i = 0;
    }
    return Dot(normal, sum) / (to - from);
  }
  double sum = 0, weights = 0, plain = 0;
  for (int j = from, i = from % n; j < to; ++j) {
    const double h = Dot(normal, samples.at[i] - origin), w = samples.weight[i];
    sum += w * h;
    weights += w;
    plain += h;
    if (++i == n) i = 0;
  }
  return weights > 0 ? sum / weights : plain / (to - from);
}

// Mean distance across edge e from the outline to the samples of the unit
// steps from..to - 1 the edge spans, positive along the line's normal, each
// as far as it is trusted; with none trusted, all of them.
double EdgeResidual(const LatticePoint* p, int n, const EdgeSamples& samples, int from, int to,
                    const EdgeLine& line, const std::vector<Segment>& segments, int e) {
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
  // The samples' span along the edge, from the first and the last.
  const double meanHeight = MeanHeight(samples, n, from, to, normal, origin);
  auto along = [&](int j) { return direction * Dot(samples.at[j % n] - origin, course); };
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
double FittedControl(int n, const EdgeSamples& samples, const std::vector<std::int32_t>& vertices,
                     const std::vector<Point>& adjusted, const std::vector<Segment>& segments,
                     int t, double a) {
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
    const Point q = samples.at[i] - m1;
    const bool trusted = samples.weight[i] > 0;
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

void SmoothAround(const std::vector<Point>& adjusted, const std::vector<Point>& boxShape,
                  const std::vector<std::uint8_t>& moved, double alphamax,
                  std::vector<Segment>& segments) {
  const int m = static_cast<int>(adjusted.size());
  for (int t = 0; t < m; ++t) {
    bool near = false;
    for (int k = -2; k <= 2; ++k) near |= moved[(t + k + m) % m] != 0;
    if (near) SmoothVertex(adjusted, boxShape, static_cast<std::size_t>(t), alphamax, segments[t]);
  }
}

// Corners reach as far as their lines meet, within kCornerReach (further
// for a sharp corner, where `offLattice` samples placed the lines).
void ReachCorners(const LatticePoint* p, int n, const EdgeSamples& samples, double alphamax,
                  PathPolygon& polygon, std::vector<Segment>& segments, RefineScratch& scratch) {
  const bool offLattice = samples.offLattice;
  const std::vector<std::int32_t>& vertices = polygon.vertices;
  const std::vector<EdgeLine>& lines = polygon.lines;
  std::vector<Point>& adjusted = polygon.placed;
  const int m = static_cast<int>(vertices.size());
  std::vector<std::uint8_t>& marked = scratch.marked;
  marked.assign(static_cast<std::size_t>(m), 0);
  bool any = false;
  for (int t = 0; t < m; ++t) {
    if (segments[t].kind != SegmentKind::Corner) continue;
    // Lines through the step points of a short edge turn too freely to
    // reach further by.
    if (offLattice && (EdgeLength(vertices, n, t - 1) < kShortestReachingEdge ||
                       EdgeLength(vertices, n, t) < kShortestReachingEdge))
      continue;
    const Point q = PlaceVertex(
        p, polygon, t, offLattice ? CornerReach(lines[(t + m - 1) % m], lines[t]) : kCornerReach);
    if (q.x == adjusted[t].x && q.y == adjusted[t].y) continue;
    adjusted[t] = q;
    marked[t] = 1;
    any = true;
  }
  if (any) SmoothAround(adjusted, BoxShape(samples, polygon), marked, alphamax, segments);
}

// Edges between gentle bends move onto their samples.
void MoveGentleEdges(const LatticePoint* p, int n, const EdgeSamples& samples, double alphamax,
                     PathPolygon& polygon, std::vector<Segment>& segments, RefineScratch& scratch) {
  const std::vector<std::int32_t>& vertices = polygon.vertices;
  std::vector<EdgeLine>& lines = polygon.lines;
  std::vector<Point>& adjusted = polygon.placed;
  const int m = static_cast<int>(vertices.size());
  std::vector<double>& shift = scratch.shift;
  std::vector<std::uint8_t>& marked = scratch.marked;
  shift.assign(static_cast<std::size_t>(m), 0.0);
  marked.resize(static_cast<std::size_t>(m));
  for (int t = 0; t < m; ++t) marked[t] = BendsGently(adjusted, segments, t);
  bool any = false;
  for (int e = 0; e < m; ++e) {
    const int to = e + 1 < m ? vertices[e + 1] : vertices[0] + n;
    if (!marked[e] || !marked[(e + 1) % m] || to - vertices[e] < kShortestRefinedEdge) continue;
    shift[e] = EdgeResidual(p, n, samples, vertices[e], to, lines[e], segments, e);
    any |= shift[e] != 0;
  }
  if (!any) return;
  // Vertex t lies on lines t - 1 and t; `marked` now holds the vertices
  // that move.
  for (int t = 0; t < m; ++t) marked[t] = shift[t] != 0 || shift[(t + m - 1) % m] != 0;
  for (int e = 0; e < m; ++e) lines[e].d += kOverRelaxation * shift[e];
  for (int t = 0; t < m; ++t)
    if (marked[t]) adjusted[t] = PlaceVertex(p, polygon, t);
  SmoothAround(adjusted, BoxShape(samples, polygon), marked, alphamax, segments);
}

// Curves bend as far towards their vertices as their samples say.
void BendCurvesToSamples(int n, const EdgeSamples& samples, const PathPolygon& polygon,
                         std::vector<Segment>& segments) {
  const int m = static_cast<int>(polygon.vertices.size());
  for (int t = 0; t < m; ++t) {
    Segment& g = segments[t];
    if (g.kind != SegmentKind::Bezier) continue;
    // Only further: the bend's own measure holds it back already, and the
    // steps of a round shape's flat sides would pull its curves flat.
    const Point m1 = segments[(t + m - 1) % m].end, v = polygon.placed[t];
    const double current = ControlFraction(m1, v, g.c1);
    const double fitted =
        FittedControl(n, samples, polygon.vertices, polygon.placed, segments, t, current);
    if (!(fitted > current)) continue;
    const double a = std::min(fitted, ControlLimit(m1, v, g.end));
    g.c1 = Lerp(m1, v, a);
    g.c2 = Lerp(g.end, v, a);
  }
}

}  // namespace

void RefineOutline(const LatticePoint* p, int n, const EdgeSamples& samples, double alphamax,
                   PathPolygon& polygon, std::vector<Segment>& segments, RefineScratch& scratch) {
  if (polygon.vertices.size() < 3) return;
  ReachCorners(p, n, samples, alphamax, polygon, segments, scratch);
  MoveGentleEdges(p, n, samples, alphamax, polygon, segments, scratch);
  BendCurvesToSamples(n, samples, polygon, segments);
}
