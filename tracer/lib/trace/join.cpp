#include "trace/join.h"

#include <cmath>
#include <limits>
#include <numbers>

#include "render/flatten.h"

namespace {

// A bend the other way up to this many radians does not split a run.
constexpr double kSlight = 0.2;

struct Vec2 {
  double x, y;
};

inline Vec2 Sub(Point a, Point b) { return Vec2{a.x - b.x, a.y - b.y}; }
inline double Cross(Vec2 a, Vec2 b) { return a.x * b.y - a.y * b.x; }
inline double Dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }

// Half the integral of x dy - y dx along the cubic, with a as origin.
double CubicArea(Point a, Point p0, Point p1, Point p2, Point p3) {
  const Vec2 q0 = Sub(p0, a), q1 = Sub(p1, a), q2 = Sub(p2, a), q3 = Sub(p3, a);
  return 0.3 * Cross(q0, q1) + 0.15 * Cross(q0, q2) + 0.05 * Cross(q0, q3) + 0.15 * Cross(q1, q2) +
         0.15 * Cross(q1, q3) + 0.3 * Cross(q2, q3);
}

Vec2 CubicTangent(Point p0, Point p1, Point p2, Point p3, double t) {
  const double s = 1 - t;
  const Vec2 d0 = Sub(p1, p0), d1 = Sub(p2, p1), d2 = Sub(p3, p2);
  const double a = s * s, b = 2 * s * t, c = t * t;
  return Vec2{a * d0.x + b * d1.x + c * d2.x, a * d0.y + b * d1.y + c * d2.y};
}

struct Cubic {
  Point p0, p1, p2, p3;
};

// std::fmin and std::fmax are calls into the maths library, for their NaN
// rules; these are inlined, and a NaN x clamps to lo.
inline double Least(double a, double b) { return b < a ? b : a; }
inline double Clamped(double x, double lo, double hi) { return x > lo ? (x < hi ? x : hi) : lo; }

inline double Squared(Point a, Point b) {
  return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y);
}

// Newton steps on (c(t) - q) . c'(t) = 0 from t; the least squared distance
// met on the way, starting from `best`.
double Refine(const Cubic& c, Point q, double t, double best) {
  const Vec2 a0 = Sub(c.p2, c.p1), a1 = Sub(c.p1, c.p0), a2 = Sub(c.p3, c.p2);
  for (int iteration = 0; iteration < 5; ++iteration) {
    const Point at = CubicAt(c.p0, c.p1, c.p2, c.p3, t);
    best = Least(best, Squared(at, q));
    if (iteration == 4) break;
    const Vec2 d1 = CubicTangent(c.p0, c.p1, c.p2, c.p3, t);  // a third of c'(t)
    const double s = 1 - t;
    // A sixth of c''(t).
    const Vec2 d2{s * (a0.x - a1.x) + t * (a2.x - a0.x), s * (a0.y - a1.y) + t * (a2.y - a0.y)};
    const Vec2 off = Sub(at, q);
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
    const double d = Squared(CubicAt(c.p0, c.p1, c.p2, c.p3, t), q);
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
  for (int k = i; k < j; ++k) target += CubicArea(a, starts[k], seq[k].c1, seq[k].c2, seq[k].end);
  auto areaAt = [&](double alpha) {
    const Point p1{a.x + alpha * (o.x - a.x), a.y + alpha * (o.y - a.y)};
    const Point p2{b.x + alpha * (o.x - b.x), b.y + alpha * (o.y - b.y)};
    return CubicArea(a, a, p1, p2, b);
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
  c = Cubic{a, Point{a.x + alpha * (o.x - a.x), a.y + alpha * (o.y - a.y)},
            Point{b.x + alpha * (o.x - b.x), b.y + alpha * (o.y - b.y)}, b};
  return true;
}

enum class Fit { Made, Impossible, Strays };

// Fits one cubic to segments [i, j).
Fit FitRun(const std::vector<Segment>& seq, const std::vector<Point>& starts, int i, int j,
           double tolerance, Segment& out, double& error) {
  const Point a = starts[i];
  const Point b = seq[j - 1].end;
  const Vec2 t0 = Sub(seq[i].c1, a);
  const Vec2 t1 = Sub(b, seq[j - 1].c2);
  const Vec2 ab = Sub(b, a);
  const double det = Cross(t0, t1);
  bool fitted = false;
  Cubic c{a, a, b, b};
  if (std::fabs(det) > 1e-12 * (Dot(t0, t0) + Dot(t1, t1))) {
    const double s = Cross(ab, t1) / det;
    const double u = Cross(t0, ab) / det;
    if (s > 0 && u > 0)
      fitted = FitByArea(seq, starts, i, j, a, b, Point{a.x + s * t0.x, a.y + s * t0.y}, c);
  }
  if (!fitted) {
    // A run that hardly turns at all: a flat cubic along the end tangents,
    // controls a third of the way, if the tolerance allows it.
    const double turn = std::atan2(det, Dot(t0, t1));
    if (!(std::fabs(turn) < kSlight && Dot(t0, ab) > 0 && Dot(t1, ab) > 0)) return Fit::Impossible;
    const double third = std::sqrt(Dot(ab, ab)) / 3;
    const double l0 = third / std::sqrt(Dot(t0, t0)), l1 = third / std::sqrt(Dot(t1, t1));
    c = Cubic{a, Point{a.x + l0 * t0.x, a.y + l0 * t0.y}, Point{b.x - l1 * t1.x, b.y - l1 * t1.y},
              b};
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
      const double d = DistanceToCubic(c, CubicAt(p0, g.c1, g.c2, g.end, t), guess, tolerance);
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
    const Vec2 in = Sub(seq[k].c1, starts[k]);
    const Vec2 out = Sub(seq[k].end, seq[k].c2);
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
