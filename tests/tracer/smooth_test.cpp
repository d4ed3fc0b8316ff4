/*
 * Pins down how sharply a polygon vertex bends and what smoothing makes of it. BendAlpha is first
 * held to values worked out by hand. SmoothPolygon then runs on one fixed polygon under several
 * alphamax limits, and the control points it returns are compared with ones rebuilt here from
 * BendAlpha, so the second test leans on the first.
 */
#include "smooth.h"

#include <gtest/gtest.h>

#include <cmath>

#include "geometry_fixtures.h"

namespace {

TEST(Smooth, BendAlphaFromTheVertexDistanceToTheChord) {
  struct Case {
    const char* name;
    Point m1, v, m2;
    double alpha;
  };
  // A right-angled corner of a w x h rectangle bends by wh / (w + h) unit squares.
  auto corner = [](double w, double h) { return 4.0 / 3.0 * (1 - (w + h) / (w * h)); };
  // The rounded cases follow 4/3 * (1 - 1/d): the 10x10 corner has d = 100 / 20 = 5, hence 1.0667,
  // and the value nears 4/3 as d grows.
  const Case cases[] = {
      {"straight", {0, 0}, {1, 0}, {2, 0}, 0},
      {"half a pixel off a two-pixel chord", {0, 0}, {1, 0.5}, {2, 0}, 0},
      {"10x10 corner", {5, 0}, {10, 0}, {10, 5}, corner(10, 10)},
      {"20x12 corner", {10, 0}, {20, 0}, {20, 6}, corner(20, 12)},
      {"a spike", {0, 0}, {0.5, 1000}, {1, 0}, 4.0 / 3.0 * (1 - 1 / 2000.0)},
      {"no chord", {1, 1}, {3, 2}, {1, 1}, 4.0 / 3.0},
  };
  for (const Case& c : cases) EXPECT_NEAR(BendAlpha(c.m1, c.v, c.m2), c.alpha, 1e-12) << c.name;
}

TEST(Smooth, AlphamaxChoosesCornersAndControlsFollowAlpha) {
  // A square with one corner cut: bends both sharp and gentle.
  const std::vector<Point> polygon = {{0, 0}, {20, 0}, {24, 4}, {24, 24}, {0, 24}, {0, 12}};
  // A vertex whose alpha equals alphamax still counts as a corner. At 1 the three right angles
  // remain, the bluntest being 20 x 12 with 4/3 * (1 - 32 / 240) = 1.156.
  struct Case {
    double alphamax;
    int corners;
  };
  // The vertex on the left side does not bend at all: a corner only at 0.
  for (const Case c : {Case{0, 6}, Case{0.01, 5}, Case{1, 3}, Case{4.0 / 3.0, 0}, Case{10, 0}}) {
    SCOPED_TRACE(c.alphamax);
    std::vector<Segment> s;
    SmoothPolygon(polygon, c.alphamax, s);
    ASSERT_EQ(s.size(), polygon.size());
    EXPECT_EQ(geometry_test::CountKind(s, SegmentKind::Corner), c.corners);
    for (std::size_t t = 0; t < s.size(); ++t) {
      const Point v = polygon[t];
      const Point& prev = polygon[(t + polygon.size() - 1) % polygon.size()];
      const Point& next = polygon[(t + 1) % polygon.size()];
      const Point m1{(prev.x + v.x) / 2, (prev.y + v.y) / 2};
      const Point m2{(next.x + v.x) / 2, (next.y + v.y) / 2};
      // Segment t belongs to vertex t and ends halfway to the next vertex, where segment t + 1
      // begins.
      EXPECT_DOUBLE_EQ(s[t].end.x, m2.x);
      EXPECT_DOUBLE_EQ(s[t].end.y, m2.y);
      if (s[t].kind == SegmentKind::Corner) {
        EXPECT_DOUBLE_EQ(s[t].c2.x, v.x);
        EXPECT_DOUBLE_EQ(s[t].c2.y, v.y);
        continue;
      }
      // Only the controls use the clamped value, not the corner choice: the straight vertex (0,
      // 12) has alpha 0 but a = 0.55, so c1.y = 18 + 0.55 * (12 - 18) = 14.7.
      const double a = std::clamp(BendAlpha(m1, v, m2), 0.55, 1.0);
      EXPECT_NEAR(s[t].c1.x, m1.x + a * (v.x - m1.x), 1e-12);
      EXPECT_NEAR(s[t].c1.y, m1.y + a * (v.y - m1.y), 1e-12);
      EXPECT_NEAR(s[t].c2.x, m2.x + a * (v.x - m2.x), 1e-12);
      EXPECT_NEAR(s[t].c2.y, m2.y + a * (v.y - m2.y), 1e-12);
    }
  }
}

}  // namespace
