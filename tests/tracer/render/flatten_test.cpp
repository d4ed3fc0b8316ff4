#include "render/flatten.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

double DistanceToChord(Point p, Point a, Point b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

// The chain the renderer draws for the cubic: per step, its apex and its end.
std::vector<Point> Chain(const Cubic& c, double tolerance) {
  std::vector<Point> chain;
  const int n = CubicSteps(c, tolerance);
  Point a = c.p0;
  for (int j = 0; j < n; ++j) {
    const Point b = StepStart(c, j + 1, n);
    chain.push_back(StepApex(c, j, n, a, b));
    chain.push_back(b);
    a = b;
  }
  return chain;
}

// Largest distance from the curve to the pair of chords standing for each
// step: the chain holds, per step, its apex and its end.
double FlatteningError(const Cubic& c, const std::vector<Point>& chain) {
  const int n = static_cast<int>(chain.size() / 2);
  double worst = 0;
  Point a = c.p0;
  for (int i = 0; i < n; ++i) {
    const Point m = chain[2 * i], b = chain[2 * i + 1];
    for (int k = 0; k <= 64; ++k) {
      const Point q = CubicAt(c, (i + k / 64.0) / n);
      worst = std::max(worst, std::min(DistanceToChord(q, a, m), DistanceToChord(q, m, b)));
    }
    a = b;
  }
  return worst;
}

TEST(Flatten, ChordsStayWithinTheToleranceWithoutWastingSteps) {
  struct Case {
    const char* name;
    Point p0, p1, p2, p3;
    bool tight;  // second differences equal: the step bound is nearly reached
  };
  const Case cases[] = {
      {"parabola", {0, 0}, {10, 20}, {20, 20}, {30, 0}, true},
      {"s curve", {0, 0}, {40, 0}, {-10, 30}, {30, 30}, false},
      {"loop", {0, 0}, {60, 40}, {-30, 40}, {30, 0}, false},
      {"cusp", {0, 0}, {30, 30}, {0, 30}, {30, 0}, false},
      {"small arc", {0, 0}, {0.5, 0.3}, {1.0, 0.3}, {1.5, 0}, true},
      {"huge arc", {0, 0}, {3000, 6000}, {6000, 6000}, {9000, 0}, true},
  };
  for (const Case& c : cases) {
    for (double tol : {1.0 / 16, 0.01, 0.5}) {
      SCOPED_TRACE(testing::Message() << c.name << " tolerance " << tol);
      const std::vector<Point> chain = Chain({c.p0, c.p1, c.p2, c.p3}, tol);
      ASSERT_FALSE(chain.empty());
      EXPECT_EQ(chain.back().x, c.p3.x);
      EXPECT_EQ(chain.back().y, c.p3.y);
      const double err = FlatteningError({c.p0, c.p1, c.p2, c.p3}, chain);
      EXPECT_LT(err, tol);
      if (c.tight && chain.size() > 2) {
        EXPECT_GT(err, tol / 8);
      }
    }
  }
}

// Area of the closed chain of a circle built from four cubics.
double CircleChainArea(double r, double tolerance, bool plainChords) {
  const double k = 0.5522847498 * r;
  const Point e{r, 0}, s{0, r}, w{-r, 0}, n{0, -r};
  const Point arcs[4][4] = {{e, {r, k}, {k, r}, s},
                            {s, {-k, r}, {-r, k}, w},
                            {w, {-r, -k}, {-k, -r}, n},
                            {n, {k, -r}, {r, -k}, e}};
  std::vector<Point> chain;
  for (const auto& c : arcs) {
    if (plainChords) {
      const int steps = 20000;
      for (int j = 1; j <= steps; ++j)
        chain.push_back(CubicAt({c[0], c[1], c[2], c[3]}, 1.0 * j / steps));
    } else {
      const std::vector<Point> arc = Chain({c[0], c[1], c[2], c[3]}, tolerance);
      chain.insert(chain.end(), arc.begin(), arc.end());
    }
  }
  double area = 0;
  for (std::size_t i = 0; i < chain.size(); ++i) {
    const Point& p = chain[i];
    const Point& q = chain[(i + 1) % chain.size()];
    area += p.x * q.y - q.x * p.y;
  }
  return area / 2;
}

TEST(Flatten, ChainsKeepTheAreaOfRoundShapes) {
  // Chords alone would lose up to two thirds of the tolerance along the
  // whole perimeter; the apex pairs give it back.
  for (double r : {0.8, 3.0, 40.0}) {
    const double exact = CircleChainArea(r, 0, true);
    const double flat = CircleChainArea(r, 1.0 / 16, false);
    const double perimeter = 2 * 3.14159265358979 * r;
    EXPECT_NEAR(flat, exact, 0.004 * perimeter) << r;
  }
}

TEST(Flatten, RowFindingHeightsMatchThePointsExactly) {
  // Bands are assigned steps from the heights alone; any difference in the
  // last bit could hand a step to the wrong band.
  const Point curves[][4] = {{{0, 0}, {10, 20}, {20, 20}, {30, 0}},
                             {{0.3, 7.1}, {41.7, -3.2}, {-9.4, 33.3}, {30.9, 30.1}},
                             {{1e5, 2e5}, {1e5 + 3, 2e5 - 7}, {1e5 - 2, 2e5 + 9}, {1e5 + 1, 2e5}}};
  for (const auto& p : curves) {
    const Cubic c{p[0], p[1], p[2], p[3]};
    const int n = CubicSteps(c, 1.0 / 16);
    for (int j = 0; j < n; ++j) {
      const Point a = StepStart(c, j, n);
      const Point b = StepStart(c, j + 1, n);
      ASSERT_EQ(StepStartY(c, j, n), a.y);
      ASSERT_EQ(StepApexY(c, j, n, a.y, b.y), StepApex(c, j, n, a, b).y);
    }
  }
}

TEST(Flatten, StraightAndDegenerateCurvesTakeOneStep) {
  EXPECT_EQ(CubicSteps({{0, 0}, {1, 1}, {2, 2}, {3, 3}}, 1.0 / 16), 1);
  EXPECT_EQ(CubicSteps({{5, 5}, {5, 5}, {5, 5}, {5, 5}}, 1.0 / 16), 1);
  // Absurd input never asks for an unbounded amount of work.
  EXPECT_LE(CubicSteps({{0, 0}, {1e300, 0}, {0, 1e300}, {1, 1}}, 1.0 / 16), 1 << 16);
  EXPECT_LE(CubicSteps({{0, 0}, {std::nan(""), 0}, {0, 0}, {1, 1}}, 1.0 / 16), 1 << 16);
  EXPECT_GE(CubicSteps({{0, 0}, {std::nan(""), 0}, {0, 0}, {1, 1}}, 1.0 / 16), 1);
}

}  // namespace
