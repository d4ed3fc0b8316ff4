/*
 * Checks IntersectLines against known crossings and parallel pairs, and PrincipalLine against
 * points picked by index and flag from one line with two outliers.
 */
#include "geom/line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

TEST(Line, LinesCrossWhereBothRunAndParallelOnesDoNot) {
  const double r = std::sqrt(0.5);
  const struct {
    const char* what;
    Line a, b;
    bool cross;
    // Read only when `cross` is true. In the far row, going back 50 in x and y from (100, 50)
    // along the diagonal reaches y = 0 at (50, 0).
    Point x;
  } cases[] = {
      {"the axes through (2, 3)", {{-5, 3}, {1, 0}, true}, {{2, 9}, {0, -1}, true}, true, {2, 3}},
      {"diagonals", {{0, 0}, {r, r}, true}, {{4, 0}, {-r, r}, true}, true, {2, 2}},
      {"far from both points", {{0, 0}, {1, 0}, true}, {{100, 50}, {r, r}, true}, true, {50, 0}},
      {"parallel", {{0, 0}, {1, 0}, true}, {{0, 1}, {-1, 0}, true}, false, {}},
      {"one line twice", {{0, 0}, {r, r}, true}, {{3, 3}, {r, r}, true}, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Point x{-1, -1};
    ASSERT_EQ(IntersectLines(c.a, c.b, x), c.cross);
    if (!c.cross) continue;
    EXPECT_NEAR(x.x, c.x.x, 1e-12);
    EXPECT_NEAR(x.y, c.x.y, 1e-12);
    // The crossing must also lie on both lines, which holds without trusting the table's `x`.
    EXPECT_NEAR(DistanceToLine(c.a, x), 0, 1e-12);
    EXPECT_NEAR(DistanceToLine(c.b, x), 0, 1e-12);
  }
}

TEST(Line, ThePrincipalLineOfPointsOnALineIsThatLine) {
  // Points on y = 1 + x / 2 (direction (2, 1) / sqrt 5), and two far off
  // it that only `keep` leaves out; the index picks the points in any order.
  const std::vector<Point> at = {{0, 1}, {9, 9}, {2, 2}, {-4, -1}, {6, 4}, {3, -7}, {1, 1.5}};
  const Point dir{2 / std::sqrt(5.0), 1 / std::sqrt(5.0)};
  const struct {
    const char* what;
    std::vector<std::int32_t> index;
    // Rows with flags have an index counting up from 0, so a flag's position and its point's
    // number coincide.
    std::vector<std::uint8_t> keep;  // empty: all
    bool ok;
    // The kept points' average: for points 0, 2, 3 and 4, x is (0 + 2 - 4 + 6) / 4 = 1 and y is (1
    // + 2 - 1 + 4) / 4 = 1.5.
    Point mean;
  } cases[] = {
      {"all on the line", {6, 0, 4, 3, 2}, {}, true, {1, 1.5}},
      {"the ones off it not kept", {0, 1, 2, 3, 4, 5}, {1, 0, 1, 1, 1, 0}, true, {1, 1.5}},
      {"two", {4, 3}, {}, true, {1, 1.5}},
      {"one kept", {0, 1, 2}, {0, 0, 1}, false, {}},
      {"none", {}, {}, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Line line = PrincipalLine(at.data(), c.index.data(), static_cast<int>(c.index.size()),
                                    c.keep.empty() ? nullptr : c.keep.data());
    ASSERT_EQ(line.ok, c.ok);
    if (!c.ok) continue;
    EXPECT_NEAR(line.at.x, c.mean.x, 1e-12);
    EXPECT_NEAR(line.at.y, c.mean.y, 1e-12);
    // A line may run either way, so the sign is dropped. The dot product proves the angle only
    // together with the unit length checked next.
    EXPECT_NEAR(std::fabs(Dot(line.dir, dir)), 1, 1e-12);
    EXPECT_NEAR(Dot(line.dir, line.dir), 1, 1e-12);
  }
}

}  // namespace
