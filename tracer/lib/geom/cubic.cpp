#include "geom/cubic.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// The cubics are sampled at sixteenths: each sample's weights of the four
// points, as CubicAt makes them, made once.
constexpr int kSixteenths = CubicChords::kCount;
struct SampleWeights {
  double a, b, d, e;
};
const SampleWeights* Sixteenths() {
  static const auto table = [] {
    std::array<SampleWeights, kSixteenths + 1> w;
    for (int i = 0; i <= kSixteenths; ++i) {
      const double t = static_cast<double>(i) / kSixteenths, s = 1 - t;
      w[i] = {s * s * s, 3 * s * s * t, 3 * s * t * t, t * t * t};
    }
    return w;
  }();
  return table.data();
}
inline Point Sample(const Cubic& c, const SampleWeights& w) {
  return w.a * c.p0 + w.b * c.p1 + w.d * c.p2 + w.e * c.p3;
}

// std::fmin and std::fmax are calls into the maths library, for their NaN
// rules; this is inlined, and a NaN x clamps to lo.
inline double Clamped(double x, double lo, double hi) { return x > lo ? (x < hi ? x : hi) : lo; }

inline double Squared(Point a, Point b) { return Dot(a - b, a - b); }

}  // namespace

CubicChords ChordsOf(const Cubic& c) {
  const SampleWeights* weights = Sixteenths();
  CubicChords chords;
  chords.at[0] = c.p0;
  for (int i = 1; i <= kSixteenths; ++i) chords.at[i] = Sample(c, weights[i]);
  return chords;
}

double DistanceToChords(const CubicChords& c, Point q) {
  double best = 1e300;
  for (int i = 1; i <= kSixteenths; ++i)
    best = std::min(best, SquaredDistanceToSegment(c.at[i - 1], c.at[i], q));
  return std::sqrt(best);
}

CubicPoint RefineNearest(const Cubic& c, Point q, double t, CubicPoint best) {
  const Point a0 = c.p2 - c.p1, a1 = c.p1 - c.p0, a2 = c.p3 - c.p2;
  for (int iteration = 0; iteration < 5; ++iteration) {
    const Point at = CubicAt(c, t);
    const double squared = Squared(at, q);
    if (squared < best.squared) best = {t, squared};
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

CubicPoint NearestOnCubic(const Cubic& c, Point q, double guess, double tolerance) {
  CubicPoint best = RefineNearest(c, q, guess, {guess, 1e300});
  if (best.squared <= tolerance * tolerance) return best;
  constexpr int kSamples = 8;
  double from = guess;
  for (int k = 0; k <= kSamples; ++k) {
    const double t = static_cast<double>(k) / kSamples;
    const double d = Squared(CubicAt(c, t), q);
    if (d < best.squared) {
      best = {t, d};
      from = t;
    }
  }
  return RefineNearest(c, q, from, best);
}
