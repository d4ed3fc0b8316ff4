#include "render/flatten.h"

#include <algorithm>
#include <cmath>

namespace {

// Refuses runaway counts from absurd or non-finite coordinates.
constexpr int kMaxSteps = 1 << 16;

}  // namespace

int CubicSteps(const Cubic& c, double tolerance) {
  // Over a step h the arc's midpoint lies h^2 / 8 |B''| from the chord, and
  // |B''| is at most 6 L, L the longer second difference: 0.75 L h^2. The
  // apex pair strays a third of that from the parabola through the step's
  // ends and midpoint; the cubic leaves that parabola by at most 0.008 h^3
  // times its third derivative, itself at most 12 L. Together under 0.35 L h^2.
  const Point a = c.p0 - 2 * c.p1 + c.p2, b = c.p1 - 2 * c.p2 + c.p3;
  const double l = std::sqrt(std::max(Dot(a, a), Dot(b, b)));
  if (!(tolerance > 0)) return kMaxSteps;
  const double n = std::sqrt(0.35 * l / tolerance);
  if (!(n < kMaxSteps - 1)) return std::isfinite(n) ? kMaxSteps : 1;
  return static_cast<int>(n) + 1;
}
