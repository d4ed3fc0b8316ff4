#include "trace/lattice/smooth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "trace/geometry_fixtures.h"

namespace {

TEST(Smooth, BendAlphaFromTheVertexDistanceToTheChord) {
  struct Case {
    const char* name;
    Point m1, v, m2;
    double alpha;
  };
  // A right-angled corner of a w x h rectangle bends by wh / (w + h) unit squares.
  auto corner = [](double w, double h) { return 4.0 / 3.0 * (1 - (w + h) / (w * h)); };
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

TEST(Smooth, TurnAlphaFromTheAngleBetweenLongEnoughEdges) {
  struct Case {
    const char* name;
    Point a, v, b;
    double alpha;
  };
  const double per = 1 / (1 - kCornerTurnCos);
  const double c40 = std::cos(40 * std::numbers::pi / 180);
  const Case cases[] = {
      {"straight", {0, 0}, {3, 0}, {6, 0}, 0},
      {"45 degrees", {0, 0}, {3, 0}, {5, 2}, (1 - std::sqrt(0.5)) * per},
      {"right angle", {0, 0}, {3, 0}, {3, 4}, per},
      {"140 degrees",
       {0, 0},
       {2, 0},
       {2 - 2 * c40, 2 * std::sin(40 * std::numbers::pi / 180)},
       std::min(4.0 / 3.0, (1 + c40) * per)},
      {"turning back", {0, 0}, {5, 0}, {0, 0.01}, 4.0 / 3.0},
      {"short edge in", {0, 0}, {1.4, 0}, {0, 3}, 0},
      {"short edge out", {0, 0}, {3, 0}, {2, 1}, 0},
  };
  for (const Case& c : cases) EXPECT_NEAR(TurnAlpha(c.a, c.v, c.b), c.alpha, 1e-9) << c.name;
  // The turn the measure calls 1, where the default alphamax draws corners.
  const double a = 95 * std::numbers::pi / 180;
  EXPECT_NEAR(TurnAlpha({0, 0}, {4, 0}, {4 + 4 * std::cos(a), 4 * std::sin(a)}), 1, 1e-9);
}

TEST(Smooth, ControlLimitKeepsCurvesNearTheirEdgesLines) {
  struct Case {
    const char* name;
    Point m1, v, m2;
    bool bounded;  // below kMostControl
  };
  const Case cases[] = {
      {"a disc's bend", {0, 0}, {2, 0.5}, {3.5, 2}, false},
      {"a long underside into a short side", {105.5, 6}, {11, 6}, {11, 8}, true},
      {"the same, the other way round", {11, 8}, {11, 6}, {105.5, 6}, true},
      {"two long sides", {0, 0}, {40, 0}, {40, 40}, true},
      {"a gentle bend between long sides", {0, 0}, {40, 0}, {80, 5}, true},
      {"just within reach", {0, 0}, {2.6, 0}, {2.6, 1}, false},
      {"no edge", {3, 4}, {3, 4}, {5, 4}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double a = ControlLimit(c.m1, c.v, c.m2);
    EXPECT_GE(a, 1);
    EXPECT_LE(a, kMostControl);
    EXPECT_EQ(a < kMostControl, c.bounded);
    const Cubic curve{c.m1, Lerp(c.m1, c.v, a), Lerp(c.m2, c.v, a), c.m2};
    // How far the curve passes each edge's line, away from the other end.
    double most = 0;
    for (const auto& [far, on] : {std::pair{c.m1, c.m2}, std::pair{c.m2, c.m1}}) {
      const Point along = on - c.v;
      const double length = std::sqrt(Dot(along, along));
      if (length == 0) continue;
      auto side = [&](Point q) { return Cross(along, q - c.v) / length; };
      const double inward = side(far) >= 0 ? 1 : -1;
      for (int i = 0; i <= 4000; ++i)
        most = std::max(most, -inward * side(CubicAt(curve, i / 4000.0)));
    }
    EXPECT_LE(most, kMostOvershoot + 1e-9);
    // As far as the bound allows, not short of it.
    if (c.bounded) {
      EXPECT_GT(most, 0.99 * kMostOvershoot);
    }
  }
}

TEST(Smooth, AlphamaxChoosesCornersAndControlsFollowAlpha) {
  // A square with one corner cut: bends both sharp and gentle.
  const std::vector<Point> polygon = {{0, 0}, {20, 0}, {24, 4}, {24, 24}, {0, 24}, {0, 12}};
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
      EXPECT_DOUBLE_EQ(s[t].end.x, m2.x);
      EXPECT_DOUBLE_EQ(s[t].end.y, m2.y);
      if (s[t].kind == SegmentKind::Corner) {
        EXPECT_DOUBLE_EQ(s[t].c2.x, v.x);
        EXPECT_DOUBLE_EQ(s[t].c2.y, v.y);
        continue;
      }
      const double a =
          std::clamp(std::max(BendAlpha(m1, v, m2), TurnAlpha(prev, v, next)), 0.55, 1.0);
      EXPECT_NEAR(s[t].c1.x, m1.x + a * (v.x - m1.x), 1e-12);
      EXPECT_NEAR(s[t].c1.y, m1.y + a * (v.y - m1.y), 1e-12);
      EXPECT_NEAR(s[t].c2.x, m2.x + a * (v.x - m2.x), 1e-12);
      EXPECT_NEAR(s[t].c2.y, m2.y + a * (v.y - m2.y), 1e-12);
    }
  }
}

}  // namespace

namespace {

TEST(Smooth, AxisAlignedRightAnglesAreSharpAtAnySize) {
  struct Case {
    const char* name;
    std::vector<Point> polygon;
    int cornersAtDefault;
  };
  const Case cases[] = {
      {"2 x 2 square", {{0, 0}, {2, 0}, {2, 2}, {0, 2}}, 4},
      {"3 x 5 rectangle", {{1, 1}, {4, 1}, {4, 6}, {1, 6}}, 4},
      {"L of short arms", {{0, 0}, {2, 0}, {2, 3}, {5, 3}, {5, 5}, {0, 5}}, 6},
      // Right angles, but not along the axes: a small digitised disc can
      // look like this, and it stays round.
      {"3 x 3 diamond", {{3, 0}, {6, 3}, {3, 6}, {0, 3}}, 0},
      // The two bends of a single-pixel step stay curves, and so does the
      // right angle whose arm ends at the step (no box corner, and too small
      // a bend for alphamax 1); the other three are box corners or big enough.
      {"unit step", {{0, 0}, {8, 0}, {8, 1}, {16, 1}, {16, 9}, {0, 9}}, 3},
      // A lone right angle, its neighbours round: a small disc can
      // digitise to this, and it stays round.
      {"lone right angle", {{5, 0}, {5, 5}, {0, 5}, {-2, 3}, {-2, 1}, {0, -1}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Segment> s;
    SmoothPolygon(c.polygon, 1.0, s);
    EXPECT_EQ(geometry_test::CountKind(s, SegmentKind::Corner), c.cornersAtDefault);
    SmoothPolygon(c.polygon, 4.0 / 3.0, s);
    EXPECT_EQ(geometry_test::CountKind(s, SegmentKind::Corner), 0);
  }
}

// Where the first control of segment t lies along m1 -> v, as a fraction.
double ControlAt(const std::vector<Segment>& s, const std::vector<Point>& polygon, std::size_t t) {
  const Point m1 = s[(t + s.size() - 1) % s.size()].end, v = polygon[t];
  const double dx = v.x - m1.x, dy = v.y - m1.y;
  return ((s[t].c1.x - m1.x) * dx + (s[t].c1.y - m1.y) * dy) / (dx * dx + dy * dy);
}

TEST(Smooth, MatchingTheAreaMovesOnlyTheControlsOfCurves) {
  using geometry_test::PolylineArea;
  using geometry_test::Sample;
  // An octagon round a disc of radius 10, with one sharp spike that stays a corner.
  std::vector<Point> polygon;
  for (int k = 0; k < 8; ++k) {
    const double a = k * std::numbers::pi / 4;
    polygon.push_back({20 + 10.8 * std::cos(a), 20 + 10.8 * std::sin(a)});
  }
  polygon[2] = {20, 45};
  std::vector<Segment> plain;
  SmoothPolygon(polygon, 1.0, plain);
  ASSERT_EQ(geometry_test::CountKind(plain, SegmentKind::Corner), 1);
  const double before = PolylineArea(Sample(plain, 400));
  struct Case {
    const char* name;
    double area;
    bool reached;
  };
  const Case cases[] = {
      {"a little more", before + 1, true}, {"a little less", before - 1, true},
      {"as it is", before, true},          {"far more than curves can give", before * 2, false},
      {"far less", before / 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Segment> s = plain;
    MatchEnclosedArea(polygon, c.area, s);
    const double after = PolylineArea(Sample(s, 400));
    if (c.reached) {
      EXPECT_NEAR(after, c.area, 1e-3 * c.area);
    } else {
      EXPECT_LT(std::fabs(after - c.area), std::fabs(before - c.area));
    }
    double shift = 0;
    for (std::size_t t = 0; t < s.size(); ++t) {
      ASSERT_EQ(s[t].kind, plain[t].kind);
      EXPECT_DOUBLE_EQ(s[t].end.x, plain[t].end.x);
      EXPECT_DOUBLE_EQ(s[t].end.y, plain[t].end.y);
      if (s[t].kind == SegmentKind::Corner) {
        EXPECT_DOUBLE_EQ(s[t].c2.x, plain[t].c2.x);
        EXPECT_DOUBLE_EQ(s[t].c2.y, plain[t].c2.y);
        continue;
      }
      // Controls stay on the edges, so the tangents at the midpoints keep.
      const Point v = polygon[t];
      EXPECT_NEAR(
          (s[t].c1.x - v.x) * (plain[t].c1.y - v.y) - (s[t].c1.y - v.y) * (plain[t].c1.x - v.x), 0,
          1e-9);
      EXPECT_NEAR(
          (s[t].c2.x - v.x) * (plain[t].c2.y - v.y) - (s[t].c2.y - v.y) * (plain[t].c2.x - v.x), 0,
          1e-9);
      const double a = ControlAt(s, polygon, t);
      EXPECT_GE(a, kLeastControl - 1e-12);
      EXPECT_LE(a, 4.0 / 3.0 + 1e-12);
      shift = std::max(shift, std::fabs(a - ControlAt(plain, polygon, t)));
    }
    EXPECT_LE(shift, kMostAreaShift + 1e-12);
  }
}

TEST(Smooth, MatchingTheAreaLeavesABarePolygonAlone) {
  const std::vector<Point> polygon = {{0, 0}, {9, 1}, {10, 8}, {2, 9}};
  std::vector<Segment> s;
  SmoothPolygon(polygon, 0, s);
  const std::vector<Segment> plain = s;
  MatchEnclosedArea(polygon, 500, s);
  for (std::size_t t = 0; t < s.size(); ++t) {
    EXPECT_EQ(s[t].kind, SegmentKind::Corner);
    EXPECT_DOUBLE_EQ(s[t].c2.x, plain[t].c2.x);
    EXPECT_DOUBLE_EQ(s[t].c2.y, plain[t].c2.y);
  }
}

}  // namespace
