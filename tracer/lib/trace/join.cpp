#include "trace/join.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace {

// A bend the other way up to this many radians (about 11 degrees) does not
// split a run. Chosen by hand: round shapes' adjusted polygons wobble by
// less, while an S bend stays two curves.
constexpr double kSlight = 0.2;

// Half the integral of x dy - y dx along the cubic, with a as origin.
double CubicArea(Point a, const Cubic& c) {
  const Point q0 = c.p0 - a, q1 = c.p1 - a, q2 = c.p2 - a, q3 = c.p3 - a;
  return 0.3 * Cross(q0, q1) + 0.15 * Cross(q0, q2) + 0.05 * Cross(q0, q3) + 0.15 * Cross(q1, q2) +
         0.15 * Cross(q1, q3) + 0.3 * Cross(q2, q3);
}

// A third of the cubic's derivative at t.
Point CubicTangent(const Cubic& c, double t) {
  const double s = 1 - t;
  const Point d0 = c.p1 - c.p0, d1 = c.p2 - c.p1, d2 = c.p3 - c.p2;
  const double a = s * s, b = 2 * s * t, e = t * t;
  return a * d0 + b * d1 + e * d2;
}

// std::fmin and std::fmax are calls into the maths library, for their NaN
// rules; these are inlined, and a NaN x clamps to lo.
inline double Least(double a, double b) { return b < a ? b : a; }
inline double Clamped(double x, double lo, double hi) { return x > lo ? (x < hi ? x : hi) : lo; }

inline double Squared(Point a, Point b) { return Dot(a - b, a - b); }

// Newton steps on (c(t) - q) . c'(t) = 0 from t; the least squared distance
// met on the way, starting from `best`.
double Refine(const Cubic& c, Point q, double t, double best) {
  const Point a0 = c.p2 - c.p1, a1 = c.p1 - c.p0, a2 = c.p3 - c.p2;
  for (int iteration = 0; iteration < 5; ++iteration) {
    const Point at = CubicAt(c, t);
    best = Least(best, Squared(at, q));
    if (iteration == 4) break;
    const Point d1 = CubicTangent(c, t);  // a third of c'(t)
    const double s = 1 - t;
    // A sixth of c''(t).
    const Point d2 = s * (a0 - a1) + t * (a2 - a0);
    const Point off = at - q;
    const double df = 3 * Dot(d1, d1) + 2 * Dot(off, d2);
    if (!(df > 0)) break;
    const double next = Clamped(t - Dot(off, d1) / df, 0.0, 1.0);
    if (std::fabs(next - t) < 1e-6) break;
    t = next;
  }
  return best;
}

// Distance from q to the cubic, or more than `tolerance` when it lies
// farther. First from a guess of the nearest parameter, then, if that does
// not settle it, from the nearest of a few samples. Never less than the true
// distance, since it is the distance to a point of the curve.
double DistanceToCubic(const Cubic& c, Point q, double guess, double tolerance) {
  double best = Refine(c, q, guess, 1e300);
  if (best <= tolerance * tolerance) return std::sqrt(best);
  constexpr int kSamples = 8;
  double bestT = guess;
  for (int k = 0; k <= kSamples; ++k) {
    const double t = static_cast<double>(k) / kSamples;
    const double d = Squared(CubicAt(c, t), q);
    if (d < best) {
      best = d;
      bestT = t;
    }
  }
  return std::sqrt(Refine(c, q, bestT, best));
}

// The cubic from a to b with controls on the way to o, the meeting point of
// the end tangents, enclosing the same area as segments [i, j). False when
// no control length up to o gives that area.
bool FitByArea(const std::vector<Segment>& seq, const std::vector<Point>& starts, int i, int j,
               Point a, Point b, Point o, Cubic& c) {
  double target = 0;
  for (int k = i; k < j; ++k) target += CubicArea(a, CubicOf(starts[k], seq[k]));
  auto areaAt = [&](double alpha) {
    return CubicArea(a, {a, Lerp(a, o, alpha), Lerp(b, o, alpha), b});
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

enum class Fit { Made, Impossible, Strays };

// Fits one cubic to segments [i, j).
Fit FitRun(const std::vector<Segment>& seq, const std::vector<Point>& starts, int i, int j,
           double tolerance, Segment& out, double& error) {
  const Point a = starts[i];
  const Point b = seq[j - 1].end;
  const Point t0 = seq[i].c1 - a;
  const Point t1 = b - seq[j - 1].c2;
  const Point ab = b - a;
  const double det = Cross(t0, t1);
  bool fitted = false;
  Cubic c{a, a, b, b};
  if (std::fabs(det) > 1e-12 * (Dot(t0, t0) + Dot(t1, t1))) {
    const double s = Cross(ab, t1) / det;
    const double u = Cross(t0, ab) / det;
    if (s > 0 && u > 0) fitted = FitByArea(seq, starts, i, j, a, b, a + s * t0, c);
  }
  if (!fitted) {
    // A run that hardly turns at all: a flat cubic along the end tangents,
    // controls a third of the way, if the tolerance allows it.
    const double turn = std::atan2(det, Dot(t0, t1));
    if (!(std::fabs(turn) < kSlight && Dot(t0, ab) > 0 && Dot(t1, ab) > 0)) return Fit::Impossible;
    const double third = std::sqrt(Dot(ab, ab)) / 3;
    const double l0 = third / std::sqrt(Dot(t0, t0)), l1 = third / std::sqrt(Dot(t1, t1));
    c = Cubic{a, a + l0 * t0, b - l1 * t1, b};
  }

  // Guesses of where each checked point lies along the new curve, from the
  // chords of the run.
  double length = 0;
  for (int k = i; k < j; ++k) length += std::sqrt(Squared(starts[k], seq[k].end));
  if (!(length > 0)) return Fit::Impossible;
  error = 0;
  double along = 0;
  for (int k = i; k < j; ++k) {
    const Segment& g = seq[k];
    const Point p0 = starts[k];
    const double chord = std::sqrt(Squared(p0, g.end));
    if (k > i) {
      const double d = DistanceToCubic(c, p0, along / length, tolerance);
      if (d > tolerance) return Fit::Strays;
      error += d * d;
    }
    for (double t : {0.25, 0.5, 0.75}) {
      const double guess = std::fmin(1.0, (along + t * chord) / length);
      const double d = DistanceToCubic(c, CubicAt(CubicOf(p0, g), t), guess, tolerance);
      if (d > tolerance) return Fit::Strays;
      error += d * d;
    }
    along += chord;
  }
  out.kind = SegmentKind::Bezier;
  out.c1 = c.p1;
  out.c2 = c.p2;
  out.end = b;
  return Fit::Made;
}

}  // namespace

void JoinCurves(std::vector<Segment>& segments, double tolerance) {
  const int m = static_cast<int>(segments.size());
  if (m < 2 || !(tolerance > 0)) return;
  // Start at a corner when there is one, so that no run is cut in two.
  int origin = 0;
  for (int k = 0; k < m; ++k)
    if (segments[k].kind == SegmentKind::Corner) {
      origin = k;
      break;
    }
  std::vector<Segment> seq(static_cast<std::size_t>(m));
  for (int k = 0; k < m; ++k) seq[k] = segments[(origin + k) % m];
  std::vector<Point> starts(static_cast<std::size_t>(m));
  for (int k = 0; k < m; ++k) starts[k] = seq[(k + m - 1) % m].end;
  std::vector<double> turn(static_cast<std::size_t>(m));
  for (int k = 0; k < m; ++k) {
    const Point in = seq[k].c1 - starts[k];
    const Point out = seq[k].end - seq[k].c2;
    turn[k] = std::atan2(Cross(in, out), Dot(in, out));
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
    offer(i + 1, 0, seq[i]);
    if (seq[i].kind != SegmentKind::Bezier) continue;
    // The run's way of bending is set by its first clear bend; slight bends
    // the other way, as adjusted polygons of round shapes have now and then,
    // are let pass.
    double sign = std::fabs(turn[i]) > kSlight ? turn[i] : 0;
    double total = turn[i];
    for (int j = i + 2; j <= m; ++j) {
      const int k = j - 1;
      if (seq[k].kind != SegmentKind::Bezier) break;
      if (std::fabs(turn[k]) > kSlight) {
        if (sign == 0) sign = turn[k];
        if ((turn[k] > 0) != (sign > 0)) break;
      }
      total += turn[k];
      if (std::fabs(total) >= std::numbers::pi) break;
      Segment merged;
      double error = 0;
      // A run whose cubic strays is seldom saved by growing it further; one
      // too short to have a fitting cubic at all may well be.
      const Fit fit = FitRun(seq, starts, i, j, tolerance, merged, error);
      if (fit == Fit::Strays) break;
      if (fit == Fit::Made) offer(j, error, merged);
    }
  }
  std::vector<Segment> joined;
  for (int j = m; j > 0; j = best[j].from) joined.push_back(best[j].merged);
  segments.assign(joined.rbegin(), joined.rend());
}
