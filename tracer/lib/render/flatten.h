// Turns cubic curves into chains of straight segments close enough to be
// rasterised as polygons. The curve is cut into equal parameter steps and
// each step drawn as two chords meeting at an apex beyond the step's
// midpoint, placed so the pair encloses the same area as the arc (exactly
// for a parabolic arc): chords alone would always cut inside, shrinking
// every round shape.
#pragma once

#include "tracing.h"

// Number of equal parameter steps after which both chords of every step lie
// closer than `tolerance` to the cubic. The bound comes from the control
// polygon's differences, so it is cheap and never too small.
int CubicSteps(const Cubic& c, double tolerance);

// Start of step j of n: the curve at j / n, exactly p0 and p3 at the ends.
inline Point StepStart(const Cubic& c, int j, int n) {
  if (j == 0) return c.p0;
  if (j == n) return c.p3;
  return CubicAt(c, static_cast<double>(j) / n);
}

// The apex of step j of n from a to b: the arc's midpoint m pushed out by a
// third of its distance from the chord, (8 m - a - b) / 6.
inline Point StepApex(const Cubic& c, int j, int n, Point a, Point b) {
  const Point m = CubicAt(c, (j + 0.5) / n);
  return (8 * m - a - b) / 6;
}

// The y coordinates alone of StepStart and StepApex, computed the same way,
// for finding which rows a step reaches.
inline double StepStartY(const Cubic& c, int j, int n) {
  if (j == 0) return c.p0.y;
  if (j == n) return c.p3.y;
  const double t = static_cast<double>(j) / n, s = 1 - t;
  const double a = s * s * s, b = 3 * s * s * t, d = 3 * s * t * t, e = t * t * t;
  return a * c.p0.y + b * c.p1.y + d * c.p2.y + e * c.p3.y;
}

inline double StepApexY(const Cubic& c, int j, int n, double ay, double by) {
  const double t = (j + 0.5) / n, s = 1 - t;
  const double a = s * s * s, b = 3 * s * s * t, d = 3 * s * t * t, e = t * t * t;
  return (8 * (a * c.p0.y + b * c.p1.y + d * c.p2.y + e * c.p3.y) - ay - by) / 6;
}
