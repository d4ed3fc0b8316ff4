#include "trace/grey/sharp_corners.h"

#include <algorithm>
#include <cmath>

#include "geom/cubic.h"
#include "trace/grey/step_runs.h"
#include "trace/lattice/refine.h"
#include "trace/lattice/smooth.h"

namespace {

// A corner is made only where its lines fit the step points this many times
// better than a curve does. Chosen by hand; no record of the cases.
constexpr double kCornerPreference = 1.0;
// Nor where the polygon itself turns by less than half the 30 degrees the
// lines must: two short edges of a circle fit to lines that turn further
// than they do, and keep to them. Chosen by hand on a moving disc, which
// blinked a corner for a frame without it; no figures recorded.
constexpr double kLeastLatticeTurnCos = 0.966;  // 15 degrees
// Nor with fewer trusted step points round the vertex than this, the least
// the curve's fit takes. Chosen by hand; no record of the cases.
constexpr std::size_t kFewestCornerPoints = 3;

// Whether the trusted step points of [from, to) lie at least `rms` from
// the curve, root mean square, as Measure would find them. The sum only
// grows, so the answer is known once the part summed reaches it.
bool StraysAtLeast(const StepPoints& steps, int n, int from, int to, const CubicChords& curve,
                   double rms) {
  TrimRun(from, to);
  int count = 0;
  ForSteps(n, from, to, [&](int at) { count += steps.weight[at] > 0; });
  if (count == 0) return !(rms > 0);
  double sum = 0;
  bool reached = false;
  ForSteps(n, from, to, [&](int at) {
    if (reached || steps.weight[at] <= 0) return;
    const double d = DistanceToChords(curve, steps.at[at]);
    sum += d * d;
    reached = !(rms > std::sqrt(sum / count));
  });
  return reached;
}

// Whether the polygon turns at b by as much as kLeastLatticeTurnCos says.
bool LatticeTurns(LatticePoint a, LatticePoint b, LatticePoint c) {
  const double ux = b.x - a.x, uy = b.y - a.y, vx = c.x - b.x, vy = c.y - b.y;
  const double lengths = std::sqrt((ux * ux + uy * uy) * (vx * vx + vy * vy));
  return lengths > 0 && ux * vx + uy * vy <= kLeastLatticeTurnCos * lengths;
}

}  // namespace

void MarkSharpCorners(const StepPoints& steps, int n, const LatticePoint* p,
                      const std::vector<std::int32_t>& vertices, const std::vector<Line>& fits,
                      double alphamax, std::vector<Segment>& segments, CornerScratch& scratch) {
  const int m = static_cast<int>(vertices.size());
  if (alphamax >= kMostControl || m < 3 || static_cast<int>(segments.size()) != m) return;
  const Ring ring{vertices, n};
  std::vector<Point>& points = scratch.points;
  for (int t = 0; t < m; ++t) {
    Segment& s = segments[t];
    if (s.kind == SegmentKind::Corner) continue;
    const int a = ring.Start(t - 1), b = ring.Start(t), c = ring.Start(t + 1);
    if (b - a < kShortestCornerEdge || c - b < kShortestCornerEdge) continue;
    if (!LatticeTurns(p[vertices[(t + m - 1) % m]], p[vertices[t]], p[vertices[(t + 1) % m]]))
      continue;
    const Line in = AlongPath(fits[(t + m - 1) % m], steps, n, a, b - 1);
    const Line out = AlongPath(fits[t], steps, n, b, c - 1);
    Point x;
    if (!in.ok || !out.ok || Dot(in.dir, out.dir) > kSharpestCutTurnCos ||
        !IntersectLines(in, out, x))
      continue;
    // A corner reaches no further from its lattice point than corners do.
    const LatticePoint v = p[vertices[t]];
    if (std::fabs(x.x - v.x) > kCornerReach || std::fabs(x.y - v.y) > kCornerReach) continue;
    // Round the vertex the step points keep to the two lines, closer than
    // to the curve that fits them best.
    const int from = (a + b) / 2, to = (b + c + 1) / 2;
    const Residual r = Measure(steps, n, from, to, [&](Point q) {
      return std::min(DistanceToLine(in, q), DistanceToLine(out, q));
    });
    if (!Straight(r)) continue;
    const Point p0 = in.at + Dot(steps.at[WrapStep(from, n)] - in.at, in.dir) * in.dir;
    const Point p3 = out.at + Dot(steps.at[WrapStep(to - 1, n)] - out.at, out.dir) * out.dir;
    points.clear();
    ForSteps(n, from, to, [&](int at) {
      if (steps.weight[at] > 0) points.push_back(steps.at[at]);
    });
    // Without points enough to tell the two apart, the curve stays.
    double ca = 0, cb = 0;
    if (points.size() < kFewestCornerPoints ||
        !FitCubicControls(p0, in.dir, p3, out.dir, points, scratch.tau, ca, cb))
      continue;
    const CubicChords curve = ChordsOf(Cubic{p0, p0 + ca * in.dir, p3 - cb * out.dir, p3});
    if (!StraysAtLeast(steps, n, from, to, curve, r.rms * kCornerPreference)) continue;
    s.kind = SegmentKind::Corner;
    s.c1 = s.c2 = x;
  }
}
