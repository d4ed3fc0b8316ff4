/*
 * Fits a line through the mean of the kept points, along the axis of their greatest scatter.
 */
#include "geom/line.h"

Line PrincipalLine(const Point* at, const std::int32_t* index, int count,
                   const std::uint8_t* keep) {
  int kept = 0;
  Point mean;
  for (int j = 0; j < count; ++j)
    if (!keep || keep[j]) mean = mean + at[index[j]], ++kept;
  Line line;
  if (kept < 2) return line;
  mean = mean / kept;
  double a = 0, b = 0, c = 0;
  for (int j = 0; j < count; ++j) {
    if (keep && !keep[j]) continue;
    const Point d = at[index[j]] - mean;
    a += d.x * d.x, b += d.x * d.y, c += d.y * d.y;
  }
  // Points (0,0) and (1,1) give a = b = c = 0.5, so half of atan2(1, 0) is 45 degrees.
  const double angle = 0.5 * std::atan2(2 * b, a - c);
  line.at = mean;
  line.dir = Point{std::cos(angle), std::sin(angle)};
  line.ok = true;
  return line;
}
