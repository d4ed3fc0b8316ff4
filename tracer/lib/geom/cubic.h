// The cubic Bezier curve and every operation the stages ask of one:
// evaluation, tangents, signed area, chords and distances, the nearest
// point, and the controls that fit a run of points.
#pragma once

#include <cmath>
#include <vector>

#include "geom/point.h"

// The largest control fraction: a curve whose controls lie 4/3 of the way
// from its ends towards the meeting point of its end tangents passes
// through that point itself.
constexpr double kMostControl = 4.0 / 3.0;

// A cubic Bezier curve from p0 to p3 with controls p1, p2.
struct Cubic {
  Point p0, p1, p2, p3;
};

// Point of the cubic at parameter t.
inline Point CubicAt(const Cubic& c, double t) {
  const double s = 1 - t;
  const double a = s * s * s, b = 3 * s * s * t, d = 3 * s * t * t, e = t * t * t;
  return a * c.p0 + b * c.p1 + d * c.p2 + e * c.p3;
}

// A third of the cubic's derivative at t.
inline Point CubicTangent(const Cubic& c, double t) {
  const double s = 1 - t;
  const Point d0 = c.p1 - c.p0, d1 = c.p2 - c.p1, d2 = c.p3 - c.p2;
  const double a = s * s, b = 2 * s * t, e = t * t;
  return a * d0 + b * d1 + e * d2;
}

// Half the integral of x dy - y dx along the cubic, about `origin`: exact.
// With `origin` at its start, the signed area between the curve and its
// chord (positive clockwise on a y-down screen).
inline double CubicArea(const Cubic& c, Point origin) {
  const Point q0 = c.p0 - origin, q1 = c.p1 - origin, q2 = c.p2 - origin, q3 = c.p3 - origin;
  return 0.3 * Cross(q0, q1) + 0.15 * Cross(q0, q2) + 0.05 * Cross(q0, q3) + 0.15 * Cross(q1, q2) +
         0.15 * Cross(q1, q3) + 0.3 * Cross(q2, q3);
}

// The cubic's points at sixteenths of its parameter, the ends included:
// its 16 chords, for measuring many points' distances to it.
struct CubicChords {
  static constexpr int kCount = 16;
  Point at[kCount + 1];
};
CubicChords ChordsOf(const Cubic& c);

// The distance from q to the cubic, measured on its chords.
double DistanceToChords(const CubicChords& c, Point q);

// A parameter of a cubic and the squared distance from its point to some q.
struct CubicPoint {
  double t;
  double squared;
};

// std::fmin and std::fmax are calls into the maths library, for their NaN
// rules; this is inlined, and a NaN x clamps to lo.
inline double CubicClamped(double x, double lo, double hi) {
  return x > lo ? (x < hi ? x : hi) : lo;
}

// Newton steps towards the point of the cubic nearest q, from parameter t;
// the nearest point met on the way, or `best` when none is nearer. Inline,
// as the nearest point and the callers that ask for it many times are.
inline CubicPoint RefineNearest(const Cubic& c, Point q, double t, CubicPoint best) {
  const Point a0 = c.p2 - c.p1, a1 = c.p1 - c.p0, a2 = c.p3 - c.p2;
  for (int iteration = 0; iteration < 5; ++iteration) {
    const Point at = CubicAt(c, t);
    const double squared = Dot(at - q, at - q);
    if (squared < best.squared) best = {t, squared};
    if (iteration == 4) break;
    const Point d1 = CubicTangent(c, t);  // a third of c'(t)
    const double s = 1 - t;
    // A sixth of c''(t).
    const Point d2 = s * (a0 - a1) + t * (a2 - a0);
    const Point off = at - q;
    const double df = 3 * Dot(d1, d1) + 2 * Dot(off, d2);
    if (!(df > 0)) break;
    const double next = CubicClamped(t - Dot(off, d1) / df, 0.0, 1.0);
    if (std::fabs(next - t) < 1e-6) break;
    t = next;
  }
  return best;
}

// The point of the cubic nearest q, or one farther than `tolerance` when
// the nearest is. First from a guess of its parameter, then, if that does
// not settle it, from the nearest of a few samples. Never nearer than the
// true nearest, since it is a point of the curve.
inline CubicPoint NearestOnCubic(const Cubic& c, Point q, double guess, double tolerance) {
  CubicPoint best = RefineNearest(c, q, guess, {guess, 1e300});
  if (best.squared <= tolerance * tolerance) return best;
  constexpr int kSamples = 8;
  double from = guess;
  for (int k = 0; k <= kSamples; ++k) {
    const double t = static_cast<double>(k) / kSamples;
    const Point at = CubicAt(c, t);
    const double d = Dot(at - q, at - q);
    if (d < best.squared) {
      best = {t, d};
      from = t;
    }
  }
  return RefineNearest(c, q, from, best);
}

// The control lengths a, b of the cubic from p0 along the unit t0 to p3
// arriving along the unit t3 that fit `points` (in order between them) best:
// least squares, parameters by chord length, then once improved by Newton's
// method, `tau` holding the points' parameters. False, and a, b left as
// they were, when the points say nothing firm.
bool FitCubicControls(Point p0, Point t0, Point p3, Point t3, const std::vector<Point>& points,
                      std::vector<double>& tau, double& a, double& b);
