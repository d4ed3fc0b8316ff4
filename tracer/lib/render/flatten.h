// Turns cubic curves into chains of straight segments close enough to be
// rasterised as polygons. The curve is cut into equal parameter steps and
// each step drawn as two chords meeting at an apex beyond the step's
// midpoint, placed so the pair encloses the same area as the arc (exactly
// for a parabolic arc): chords alone would always cut inside, shrinking
// every round shape.
#pragma once

#include "tracing.h"

// Number of equal parameter steps after which both chords of every step lie
// closer than `tolerance` to the cubic p0 p1 p2 p3. The bound comes from the
// control polygon's differences, so it is cheap and never too small.
int CubicSteps(Point p0, Point p1, Point p2, Point p3, double tolerance);

// Point of the cubic at parameter t.
inline Point CubicAt(Point p0, Point p1, Point p2, Point p3, double t) {
  const double s = 1 - t;
  const double a = s * s * s, b = 3 * s * s * t, c = 3 * s * t * t, d = t * t * t;
  return {a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y};
}

// Start of step j of n: the curve at j / n, exactly p0 and p3 at the ends.
inline Point StepStart(Point p0, Point p1, Point p2, Point p3, int j, int n) {
  if (j == 0) return p0;
  if (j == n) return p3;
  return CubicAt(p0, p1, p2, p3, static_cast<double>(j) / n);
}

// The apex of step j of n from a to b: the arc's midpoint m pushed out by a
// third of its distance from the chord, (8 m - a - b) / 6.
inline Point StepApex(Point p0, Point p1, Point p2, Point p3, int j, int n, Point a, Point b) {
  const Point m = CubicAt(p0, p1, p2, p3, (j + 0.5) / n);
  return {(8 * m.x - a.x - b.x) / 6, (8 * m.y - a.y - b.y) / 6};
}

// The y coordinates alone of StepStart and StepApex, computed the same way,
// for finding which rows a step reaches.
inline double StepStartY(Point p0, Point p1, Point p2, Point p3, int j, int n) {
  if (j == 0) return p0.y;
  if (j == n) return p3.y;
  const double t = static_cast<double>(j) / n, s = 1 - t;
  const double a = s * s * s, b = 3 * s * s * t, c = 3 * s * t * t, d = t * t * t;
  return a * p0.y + b * p1.y + c * p2.y + d * p3.y;
}

inline double StepApexY(Point p0, Point p1, Point p2, Point p3, int j, int n, double ay,
                        double by) {
  const double t = (j + 0.5) / n, s = 1 - t;
  const double a = s * s * s, b = 3 * s * s * t, c = 3 * s * t * t, d = t * t * t;
  return (8 * (a * p0.y + b * p1.y + c * p2.y + d * p3.y) - ay - by) / 6;
}
