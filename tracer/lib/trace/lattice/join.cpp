#include "trace/lattice/join.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace {

// A bend the other way up to this many radians (about 11 degrees) does not
// split a run. Chosen by hand: round shapes' adjusted polygons wobble by
// less, while an S bend stays two curves.
constexpr double kSlight = 0.2;

// std::fmin is a call into the maths library, for its NaN rules; this is
// inlined.
inline double Least(double a, double b) { return b < a ? b : a; }

inline double Squared(Point a, Point b) { return Dot(a - b, a - b); }

// A point of the run, at parameter u of its own curve, matched with the
// point of the joined cubic at t; each with a third of its curve's
// derivative there.
struct Match {
  double u;
  Point run, runTangent;
  double t;
  Point cubic, cubicTangent;
};

// A match of a point of g with the point of c at t, tangents and all.
Match MatchAt(const Cubic& g, double u, Point run, const Cubic& c, double t) {
  return {u, run, CubicTangent(g, u), t, CubicAt(c, t), CubicTangent(c, t)};
}

// Halvings of a piece whose bound is too loose before it is given up.
constexpr int kPieceHalvings = 3;

// Whether the run's curve g from m0.u to m1.u and the cubic c from m0.t to
// m1.t, both swept at an even pace, keep within the tolerance of each other
// point for point: their difference is itself a cubic, whose controls
// follow from the end points and tangents, and it lies within their hull.
bool HullWithin(const Match& m0, const Match& m1, double squaredTolerance) {
  const double du = m1.u - m0.u, dt = m1.t - m0.t;
  const Point q1 = (m0.run - m0.cubic) + du * m0.runTangent - dt * m0.cubicTangent;
  const Point q2 = (m1.run - m1.cubic) - du * m1.runTangent + dt * m1.cubicTangent;
  return Dot(q1, q1) <= squaredTolerance && Dot(q2, q2) <= squaredTolerance;
}

// The same, trying the halves where the hull is too wide, the run's middle
// point matched with its nearest on c.
bool PieceKeepsClose(const Cubic& g, const Cubic& c, const Match& m0, const Match& m1,
                     double squaredTolerance, int halvings) {
  if (HullWithin(m0, m1, squaredTolerance)) return true;
  if (halvings == 0) return false;
  const double u = 0.5 * (m0.u + m1.u);
  const Point at = CubicAt(g, u);
  const double guess = 0.5 * (m0.t + m1.t);
  const CubicPoint n = RefineNearest(c, at, guess, {guess, 1e300});
  if (!(n.squared <= squaredTolerance)) return false;
  const Match middle = MatchAt(g, u, at, c, n.t);
  return PieceKeepsClose(g, c, m0, middle, squaredTolerance, halvings - 1) &&
         PieceKeepsClose(g, c, middle, m1, squaredTolerance, halvings - 1);
}

// Whether the run's curve g keeps close to c, given its joints' matches
// and the parameters on c its quarter points are matched with: as a whole,
// or else by halves, or else by quarters and their halvings. Every point
// whose coverage the join changes then lies on a line no longer than the
// tolerance between two points swept together.
bool CurveKeepsClose(const Cubic& g, const Cubic& c, Match (&m)[5], double squaredTolerance) {
  if (HullWithin(m[0], m[4], squaredTolerance)) return true;
  m[2] = MatchAt(g, m[2].u, m[2].run, c, m[2].t);
  for (int h = 0; h < 4; h += 2) {
    if (HullWithin(m[h], m[h + 2], squaredTolerance)) continue;
    m[h + 1] = MatchAt(g, m[h + 1].u, m[h + 1].run, c, m[h + 1].t);
    if (!PieceKeepsClose(g, c, m[h], m[h + 1], squaredTolerance, kPieceHalvings) ||
        !PieceKeepsClose(g, c, m[h + 1], m[h + 2], squaredTolerance, kPieceHalvings))
      return false;
  }
  return true;
}

// A segment of the outline with where it starts and, for a curve, how far
// it turns from its start tangent to its end tangent.
struct Link {
  Segment segment;
  Point start;
  double turn;
};

inline Cubic CubicOf(const Link& l) { return CubicOf(l.start, l.segment); }

// The cubic from a to b with controls on the way to o, the meeting point of
// the end tangents, enclosing the same area as links [i, j). False when no
// control length up to o gives that area.
bool FitByArea(const std::vector<Link>& links, int i, int j, Point a, Point b, Point o, Cubic& c) {
  double target = 0;
  for (int k = i; k < j; ++k) target += CubicArea(CubicOf(links[k]), a);
  auto areaAt = [&](double alpha) {
    return CubicArea({a, Lerp(a, o, alpha), Lerp(b, o, alpha), b}, a);
  };
  // The area is quadratic in alpha and rises over [0, 1].
  const double l0 = areaAt(0), lh = areaAt(0.5), l1 = areaAt(1);
  const double qa = 2 * (l1 + l0 - 2 * lh), qb = l1 - l0 - qa, qc = l0 - target;
  const double lo = std::fmin(l0, l1), hi = std::fmax(l0, l1);
  if (!(target >= lo && target <= hi) || l1 == l0) return false;
  double alpha;
  if (std::fabs(qa) < 1e-12 * std::fabs(qb)) {
    alpha = -qc / qb;
  } else {
    const double disc = std::fmax(0.0, qb * qb - 4 * qa * qc);
    const double r = std::sqrt(disc);
    const double x1 = (-qb + r) / (2 * qa), x2 = (-qb - r) / (2 * qa);
    alpha = (x1 >= -1e-9 && x1 <= 1 + 1e-9) ? x1 : x2;
  }
  if (!(alpha > 0 && alpha <= 1 + 1e-9)) return false;
  alpha = std::fmin(alpha, 1.0);
  c = Cubic{a, Lerp(a, o, alpha), Lerp(b, o, alpha), b};
  return true;
}

enum class Fit {
  Made,
  Impossible,  // the run has no cubic of this kind
  Wanders,     // the cubic keeps near the run's checked points, not between them
  Strays,      // a checked point of the run lies farther than the tolerance
};

// The one cubic for links [i, j): with the run's end points and end
// tangents, controls towards the tangents' meeting point enclosing the
// run's area, or a third of the way along when the run hardly turns. False
// when there is none.
bool ShapeCubic(const std::vector<Link>& links, int i, int j, Cubic& c) {
  const Point a = links[i].start;
  const Point b = links[j - 1].segment.end;
  const Point t0 = links[i].segment.c1 - a;
  const Point t1 = b - links[j - 1].segment.c2;
  const Point ab = b - a;
  const double det = Cross(t0, t1);
  c = Cubic{a, a, b, b};
  if (std::fabs(det) > 1e-12 * (Dot(t0, t0) + Dot(t1, t1))) {
    const double s = Cross(ab, t1) / det;
    const double u = Cross(t0, ab) / det;
    if (s > 0 && u > 0 && FitByArea(links, i, j, a, b, a + s * t0, c)) return true;
  }
  const double turn = std::atan2(det, Dot(t0, t1));
  if (!(std::fabs(turn) < kSlight && Dot(t0, ab) > 0 && Dot(t1, ab) > 0)) return false;
  const double third = std::sqrt(Dot(ab, ab)) / 3;
  const double l0 = third / std::sqrt(Dot(t0, t0)), l1 = third / std::sqrt(Dot(t1, t1));
  c = Cubic{a, a + l0 * t0, b - l1 * t1, b};
  return true;
}

// Whether the cubic c keeps within `tolerance` of links [i, j), both
// ways. The run's joints and quarter points are matched with their nearest
// points on c, found from guesses by the chords of the run; their squared
// distances add up to the error. Then each curve of the run must keep close
// to c between its points' matches.
Fit CheckCubic(const Cubic& c, const std::vector<Link>& links, int i, int j, double tolerance,
               double& error) {
  double length = 0;
  for (int k = i; k < j; ++k) length += std::sqrt(Squared(links[k].start, links[k].segment.end));
  if (!(length > 0)) return Fit::Impossible;
  const double squaredTolerance = tolerance * tolerance;
  error = 0;
  double along = 0;
  bool wanders = false;
  Match m[5];
  m[4] = Match{1, c.p0, {}, 0, c.p0, c.p1 - c.p0};
  for (int k = i; k < j; ++k) {
    const Cubic g = CubicOf(links[k]);
    const double chord = std::sqrt(Squared(g.p0, g.p3));
    m[0] = m[4];
    m[0].u = 0;
    m[0].runTangent = g.p1 - g.p0;
    for (int q = 1; q < 4; ++q) {
      const double u = 0.25 * q;
      const Point at = CubicAt(g, u);
      const double guess = Least(1.0, (along + u * chord) / length);
      const CubicPoint n = NearestOnCubic(c, at, guess, tolerance);
      const double d = std::sqrt(n.squared);
      if (d > tolerance) return Fit::Strays;
      error += d * d;
      m[q].u = u;
      m[q].run = at;
      m[q].t = n.t;
    }
    if (k < j - 1) {
      const CubicPoint n = NearestOnCubic(c, g.p3, (along + chord) / length, tolerance);
      const double d = std::sqrt(n.squared);
      if (d > tolerance) return Fit::Strays;
      error += d * d;
      m[4] = MatchAt(g, 1, g.p3, c, n.t);
    } else {
      m[4] = Match{1, g.p3, g.p3 - g.p2, 1, c.p3, c.p3 - c.p2};
    }
    wanders = wanders || !CurveKeepsClose(g, c, m, squaredTolerance);
    along += chord;
  }
  return wanders ? Fit::Wanders : Fit::Made;
}

// Fits one cubic to links [i, j).
Fit FitRun(const std::vector<Link>& links, int i, int j, double tolerance, Segment& out,
           double& error) {
  Cubic c;
  if (!ShapeCubic(links, i, j, c)) return Fit::Impossible;
  const Fit fit = CheckCubic(c, links, i, j, tolerance, error);
  if (fit != Fit::Made) return fit;
  out.kind = SegmentKind::Bezier;
  out.c1 = c.p1;
  out.c2 = c.p2;
  out.end = c.p3;
  return Fit::Made;
}

}  // namespace

void JoinCurves(std::vector<Segment>& segments, double tolerance, int longestRun) {
  const int m = static_cast<int>(segments.size());
  if (m < 2 || !(tolerance > 0)) return;
  // Start at a corner when there is one, so that no run is cut in two.
  int origin = 0;
  for (int k = 0; k < m; ++k)
    if (segments[k].kind == SegmentKind::Corner) {
      origin = k;
      break;
    }
  std::rotate(segments.begin(), segments.begin() + origin, segments.end());
  bool twoCurves = false;
  for (int k = 0; k < m && !twoCurves; ++k)
    twoCurves = segments[k].kind == SegmentKind::Bezier &&
                segments[(k + 1) % m].kind == SegmentKind::Bezier;
  if (!twoCurves) return;
  std::vector<Link> links(static_cast<std::size_t>(m));
  for (int k = 0; k < m; ++k) {
    Link& l = links[k];
    l.segment = segments[k];
    l.start = segments[(k + m - 1) % m].end;
    if (l.segment.kind != SegmentKind::Bezier) continue;
    const Point in = l.segment.c1 - l.start;
    const Point out = l.segment.end - l.segment.c2;
    l.turn = std::atan2(Cross(in, out), Dot(in, out));
  }

  struct Best {
    int curves;
    double error;
    int from;
    Segment merged;
  };
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<Best> best(static_cast<std::size_t>(m) + 1,
                         Best{std::numeric_limits<int>::max(), inf, -1, Segment{}});
  best[0] = Best{0, 0, -1, Segment{}};
  for (int i = 0; i < m; ++i) {
    if (best[i].curves == std::numeric_limits<int>::max()) continue;
    auto offer = [&](int j, double error, const Segment& merged) {
      const int curves = best[i].curves + 1;
      const double total = best[i].error + error;
      if (curves < best[j].curves || (curves == best[j].curves && total < best[j].error))
        best[j] = Best{curves, total, i, merged};
    };
    offer(i + 1, 0, links[i].segment);
    if (links[i].segment.kind != SegmentKind::Bezier) continue;
    // The run's way of bending is set by its first clear bend; slight bends
    // the other way, as adjusted polygons of round shapes have now and then,
    // are let pass.
    double sign = std::fabs(links[i].turn) > kSlight ? links[i].turn : 0;
    double total = links[i].turn;
    for (int j = i + 2; j <= m && j - i <= longestRun; ++j) {
      const Link& l = links[j - 1];
      if (l.segment.kind != SegmentKind::Bezier) break;
      if (std::fabs(l.turn) > kSlight) {
        if (sign == 0) sign = l.turn;
        if ((l.turn > 0) != (sign > 0)) break;
      }
      total += l.turn;
      if (std::fabs(total) >= std::numbers::pi) break;
      Segment merged;
      double error = 0;
      // A run whose cubic strays from one of its points is seldom saved by
      // growing it further; one too short to have a fitting cubic at all,
      // or whose cubic wanders off between its points (as one running on
      // past a thin spike's tip), may well be.
      const Fit fit = FitRun(links, i, j, tolerance, merged, error);
      if (fit == Fit::Strays) break;
      if (fit == Fit::Made) offer(j, error, merged);
    }
  }
  int count = best[m].curves;
  segments.resize(static_cast<std::size_t>(count));
  for (int j = m; j > 0; j = best[j].from) segments[--count] = best[j].merged;
}
