/*
 * Traces a bitmap drawn in memory up to a smoothed outline, then checks what RefineOutline does to
 * it. Smoothed fills a Stages object step by step, and Refine works on that same object, so it
 * must run second. Discs must end up closer to their true circle, while shapes made only of
 * corners must stay exactly as they were.
 */
#include "refine.h"

#include <gtest/gtest.h>

#include <cmath>

#include "geometry_fixtures.h"
#include "polygon.h"
#include "smooth.h"
#include "trace.h"

namespace {

using geometry_test::FillDisc;
using geometry_test::FillRect;
using geometry_test::Sample;

struct Stages {
  Decomposition d;
  LatticeSums sums;
  PolygonScratch polygon;
  std::vector<std::int32_t> vertices;
  std::vector<EdgeLine> lines;
  std::vector<Point> adjusted;
  std::vector<Segment> segments;
};

// The first path of `b` up to smoothing, as tracing makes it.
void Smoothed(Bitmap b, Stages& s) {
  s.d = Decompose(b, 0, TurnPolicy::Minority, 1);
  // A fatal assertion can only be used in a function returning void, so the result goes out
  // through s. A failure leaves this helper but not the test that called it.
  ASSERT_FALSE(s.d.paths.empty());
  const LatticePoint* p = s.d.points.data() + s.d.paths[0].first;
  const int n = s.d.paths[0].length;
  ComputeLatticeSums(p, n, s.sums);
  FindOptimalPolygon(p, n, s.sums, s.polygon, s.vertices);
  FitEdgeLines(p, n, s.sums, s.vertices, s.lines);
  PlaceVertices(p, s.vertices, s.lines, s.adjusted);
  SmoothPolygon(s.adjusted, 1.0, s.segments);
}

void Refine(Stages& s) {
  RefineScratch scratch;
  RefineOutline(s.d.points.data() + s.d.paths[0].first, s.d.paths[0].length, s.sums, s.vertices,
                1.0, s.lines, s.adjusted, s.segments, scratch);
}

// Mean and root-mean-square of the outline's distance from the circle,
// positive outside.
void RadialError(const std::vector<Segment>& segments, double cx, double cy, double r, double& mean,
                 double& rms) {
  // Errors of opposite sign cancel in the mean but not in the root mean square: +0.1 and -0.1 give
  // 0 and 0.1.
  const std::vector<Point> points = Sample(segments, 16);
  double sum = 0, squares = 0;
  for (const Point& q : points) {
    const double e = std::hypot(q.x - cx, q.y - cy) - r;
    sum += e;
    squares += e * e;
  }
  mean = sum / static_cast<double>(points.size());
  rms = std::sqrt(squares / static_cast<double>(points.size()));
}

TEST(Refine, DiscOutlinesComeToLieOnTheirCircle) {
  // Unrefined, these outlines lie 0.07 to 0.16 pixels inside their circle
  // on average.
  struct Case {
    double cx, cy, r;
  };
  const Case cases[] = {{20.3, 20.17, 5}, {20.45, 19.6, 8}, {30.1, 30.35, 12.4}, {40.7, 40.2, 25}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.r);
    Bitmap b = MakeBitmap(82, 82);
    FillDisc(b, c.cx, c.cy, c.r);
    Stages s;
    Smoothed(b, s);
    double m0 = 0, r0 = 0;
    RadialError(s.segments, c.cx, c.cy, c.r, m0, r0);
    // Confirms that the unrefined outline misses the bound required after refining, so the test
    // can't pass without a change.
    EXPECT_GT(std::fabs(m0), 0.05);
    Refine(s);
    double mean = 0, rms = 0;
    RadialError(s.segments, c.cx, c.cy, c.r, mean, rms);
    EXPECT_LT(std::fabs(mean), 0.05);
    EXPECT_LT(rms, r0);
  }
}

TEST(Refine, LeavesCornersAndStraightEdgesAlone) {
  // A rectangle and a diamond are all corners: no gentle bend to fit.
  Bitmap rect = MakeBitmap(20, 20);
  FillRect(rect, 3, 4, 15, 12);
  Bitmap diamond = MakeBitmap(30, 30);
  for (int y = 0; y < 24; ++y) {
    // The half-width runs from 1 up to 12 and back to 1, so rows are 2 to 24 pixels wide and the
    // two middle rows are equal.
    const int half = y < 12 ? y + 1 : 24 - y;
    FillRect(diamond, 15 - half, y + 3, 15 + half, y + 4);
  }
  for (const Bitmap* b : {&rect, &diamond}) {
    Stages s;
    Smoothed(*b, s);
    // Checks the premise: a curve segment here could rightly be changed by refining.
    ASSERT_EQ(geometry_test::CountKind(s.segments, SegmentKind::Corner),
              static_cast<int>(s.segments.size()));
    // Copied first because Refine changes the segments in place. The coordinates are then compared
    // exactly, without a tolerance.
    const std::vector<Segment> before = s.segments;
    Refine(s);
    ASSERT_EQ(s.segments.size(), before.size());
    for (std::size_t k = 0; k < before.size(); ++k) {
      EXPECT_EQ(s.segments[k].end.x, before[k].end.x);
      EXPECT_EQ(s.segments[k].end.y, before[k].end.y);
      EXPECT_EQ(s.segments[k].c2.x, before[k].c2.x);
      EXPECT_EQ(s.segments[k].c2.y, before[k].c2.y);
    }
  }
}

}  // namespace
