/*
 * Replaces a cubic by sixteen chords, sampled with one shared table of weights built on first use,
 * so that the distances of many points can be measured without evaluating the curve again.
 */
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
      // The four weights add up to 1; at i = 8 they are 0.125, 0.375, 0.375 and 0.125.
      w[i] = {s * s * s, 3 * s * s * t, 3 * s * t * t, t * t * t};
    }
    return w;
  }();
  return table.data();
}
inline Point Sample(const Cubic& c, const SampleWeights& w) {
  return w.a * c.p0 + w.b * c.p1 + w.d * c.p2 + w.e * c.p3;
}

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
  // Comparing squares leaves a single root to take.
  return std::sqrt(best);
}
