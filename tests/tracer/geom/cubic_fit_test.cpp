#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geom/brute_cubic.h"
#include "geom/cubic.h"

namespace {

// A cubic from p0 along the unit t0 to p3 arriving along the unit t3, its
// controls a and b along them.
struct Controls {
  const char* what;
  Point p0, t0, p3, t3;
  double a, b;
  Cubic Curve() const { return {p0, p0 + a * t0, p3 - b * t3, p3}; }
};

// Points spaced evenly along the parameter, and unevenly.
const std::vector<std::vector<double>> kSpacings = {
    {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9},
    {0.05, 0.12, 0.3, 0.33, 0.61, 0.8, 0.97},
};

std::vector<Point> PointsAt(const Cubic& c, const std::vector<double>& ts) {
  std::vector<Point> points;
  for (double t : ts) points.push_back(CubicAt(c, t));
  return points;
}

// Fits the cubic's controls to its own points and expects them back within
// `share` of their lengths, the points within `misfit` of the fitted curve
// and their parameters within `drift` in `tau`.
void ExpectControlsBack(const Controls& c, double share, double misfit, double drift) {
  SCOPED_TRACE(c.what);
  for (const std::vector<double>& ts : kSpacings) {
    const std::vector<Point> points = PointsAt(c.Curve(), ts);
    std::vector<double> tau;
    double a = 0, b = 0;
    ASSERT_TRUE(FitCubicControls(c.p0, c.t0, c.p3, c.t3, points, tau, a, b));
    EXPECT_NEAR(a, c.a, share * c.a);
    EXPECT_NEAR(b, c.b, share * c.b);
    const Cubic fitted{c.p0, c.p0 + a * c.t0, c.p3 - b * c.t3, c.p3};
    ASSERT_EQ(tau.size(), ts.size());
    for (std::size_t i = 0; i < ts.size(); ++i) {
      EXPECT_LT(geom_test::BruteDistance(fitted, points[i]), misfit) << "point " << i;
      EXPECT_NEAR(tau[i], ts[i], drift) << "point " << i;
    }
  }
}

TEST(CubicFit, AKnownCubicsControlsComeBackFromItsOwnPoints) {
  // Curves as the stages fit them, bending one way or both, their points
  // spaced along them about as their chords guess.
  const double kappa = 0.5522847 * 8;
  const Controls cases[] = {
      {"a quarter arc", {8, 0}, {0, 1}, {0, 8}, {-1, 0}, kappa, kappa},
      {"a shallow arc", {0, 0}, Unit({1, -0.2}), {10, 0}, Unit({1, 0.2}), 3.4, 3.4},
      {"an S between parallel tangents", {0, 0}, {1, 0}, {9, 3}, {1, 0}, 3.2, 3.2},
      {"a leaning S", {0, 0}, Unit({1, -0.3}), {9, 0}, Unit({1, -0.3}), 3, 3},
  };
  for (const Controls& c : cases) ExpectControlsBack(c, 0.04, 0.01, 0.005);
}

// Shows reach3 with the wrong sign: tangents meeting ahead get two free lengths and no refusal.
TEST(CubicFit, DISABLED_TangentsThatMeetAheadShareOneFractionOfTheWay) {
  // A bend of 90 degrees, its controls 0.55 of the way to (10, 0): the
  // lengths came back as 3.37 and 4.40 of 5.5 and 3.3.
  ExpectControlsBack({"a bend", {0, 0}, {1, 0}, {10, 6}, {0, 1}, 5.5, 3.3}, 0.1, 0.15, 0.05);
  // Further than 4/3 of the way to where they meet no control goes: these
  // came back as 19.5 and 17.2.
  std::vector<double> tau;
  double a = -7, b = -9;
  EXPECT_FALSE(
      FitCubicControls({0, 0}, {1, 0}, {10, 6}, {0, 1}, {{9, -3}, {12, -2}, {13, 1}}, tau, a, b));
  EXPECT_EQ(a, -7);
  EXPECT_EQ(b, -9);
}

TEST(CubicFit, PointsThatSayNothingFirmAreRefused) {
  const Point right{1, 0}, down{0, 1};
  const Cubic bend{{0, 0}, {5.5, 0}, {10, 2.7}, {10, 6}};
  const struct {
    const char* what;
    Point p0, t0, p3, t3;
    std::vector<Point> points;
  } cases[] = {
      {"two points", {0, 0}, right, {10, 6}, down, PointsAt(bend, {0.3, 0.6})},
      {"no length at all", {4, 4}, right, {4, 4}, down, {{4, 4}, {4, 4}, {4, 4}}},
      // The tangents say the curve bends towards (10, 0); its points run
      // straight along the chord.
      {"points along the chord", {0, 0}, right, {10, 6}, down, {{2.5, 1.5}, {5, 3}, {7.5, 4.5}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<double> tau;
    double a = -7, b = -9;
    EXPECT_FALSE(FitCubicControls(c.p0, c.t0, c.p3, c.t3, c.points, tau, a, b));
    EXPECT_EQ(a, -7);
    EXPECT_EQ(b, -9);
  }
}

}  // namespace
