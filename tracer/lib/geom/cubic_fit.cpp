#include <algorithm>
#include <cmath>

#include "geom/cubic.h"

namespace {

// Rounds of fitting the controls and moving the points' parameters. Chosen
// by hand, with no figures recorded: two at first, three since both
// controls may take one fraction of the way to where the tangents meet.
constexpr int kFitRounds = 3;
// Tangents that meet ahead within kFarthestMeet chords of both ends give
// the two controls one fraction of the way there, taken above
// kLeastMeetFraction (and at most kMostControl); other tangents give each
// control a length of its own, taken between kShortestControl and
// kLongestControl chords. Outside those the points say nothing firm. Chosen
// by hand; no record of the cases.
constexpr double kFarthestMeet = 4;
constexpr double kLeastMeetFraction = 0.05;
constexpr double kShortestControl = 0.01;
constexpr double kLongestControl = 2;

inline double B1(double t) { return 3 * t * (1 - t) * (1 - t); }
inline double B2(double t) { return 3 * t * t * (1 - t); }

}  // namespace

bool FitCubicControls(Point p0, Point t0, Point p3, Point t3, const std::vector<Point>& points,
                      std::vector<double>& tau, double& fittedA, double& fittedB) {
  const int k = static_cast<int>(points.size());
  if (k < 3) return false;
  tau.resize(static_cast<std::size_t>(k));
  double length = 0;
  Point last = p0;
  for (int i = 0; i < k; ++i) {
    const Point d = points[i] - last;
    length += std::sqrt(Dot(d, d));
    tau[i] = length;
    last = points[i];
  }
  const Point d = p3 - last;
  length += std::sqrt(Dot(d, d));
  if (length < 1e-9) return false;
  for (double& t : tau) t /= length;
  const double chord = std::sqrt(Dot(p3 - p0, p3 - p0));
  // Where the tangents meet ahead, both controls take the same fraction of
  // the way there: one unknown, which a few points settle where two would
  // trade against each other.
  const double det = Cross(t0, t3);
  const double reach0 = std::fabs(det) > 1e-9 ? Cross(p3 - p0, t3) / det : -1;
  const double reach3 = std::fabs(det) > 1e-9 ? Cross(p3 - p0, t0) / det : -1;
  const bool meet =
      reach0 > 0 && reach3 > 0 && reach0 < kFarthestMeet * chord && reach3 < kFarthestMeet * chord;
  double a = 0, b = 0;
  // Each point's share of the normal equations at its parameter.
  struct Terms {
    Point a1, a2, x;
  };
  auto terms = [&](int i) {
    const double t = tau[i], s = 1 - t;
    const Point base = (s * s * s + B1(t)) * p0 + (B2(t) + t * t * t) * p3;
    return Terms{B1(t) * t0, -B2(t) * t3, points[i] - base};
  };
  for (int round = 0; round < kFitRounds; ++round) {
    double c00 = 0, c01 = 0, c11 = 0, x0 = 0, x1 = 0;
    if (meet) {
      for (int i = 0; i < k; ++i) {
        const Terms e = terms(i);
        const Point g = reach0 * e.a1 + reach3 * e.a2;
        c00 += Dot(g, g), x0 += Dot(g, e.x);
      }
    } else {
      for (int i = 0; i < k; ++i) {
        const Terms e = terms(i);
        c00 += Dot(e.a1, e.a1), c01 += Dot(e.a1, e.a2), c11 += Dot(e.a2, e.a2);
        x0 += Dot(e.a1, e.x), x1 += Dot(e.a2, e.x);
      }
    }
    if (meet) {
      if (c00 < 1e-12) return false;
      const double fraction = x0 / c00;
      if (!(fraction > kLeastMeetFraction && fraction <= kMostControl)) return false;
      a = fraction * reach0, b = fraction * reach3;
    } else {
      const double d2 = c00 * c11 - c01 * c01;
      if (std::fabs(d2) < 1e-12) return false;
      a = (x0 * c11 - x1 * c01) / d2, b = (c00 * x1 - c01 * x0) / d2;
      if (!(a > kShortestControl * chord && b > kShortestControl * chord &&
            a < kLongestControl * chord && b < kLongestControl * chord))
        return false;
    }
    if (round + 1 == kFitRounds) break;
    // Each point's parameter moves to its nearest on the curve so far.
    const Cubic c{p0, p0 + a * t0, p3 - b * t3, p3};
    for (int i = 0; i < k; ++i) {
      const double t = tau[i], s = 1 - t;
      const Point q = CubicAt(c, t) - points[i];
      const Point d1 =
          3 * s * s * (c.p1 - c.p0) + 6 * s * t * (c.p2 - c.p1) + 3 * t * t * (c.p3 - c.p2);
      const Point dd = 6 * s * (c.p2 - 2 * c.p1 + c.p0) + 6 * t * (c.p3 - 2 * c.p2 + c.p1);
      const double den = Dot(d1, d1) + Dot(q, dd);
      if (std::fabs(den) > 1e-12) tau[i] = std::clamp(t - Dot(q, d1) / den, 0.0, 1.0);
    }
  }
  fittedA = a;
  fittedB = b;
  return true;
}
