#include "trace/lattice/join.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "render/render.h"
#include "solid_pixels.h"
#include "trace/geometry_fixtures.h"
#include "trace/lattice/smooth.h"
#include "trace/trace.h"

namespace {

using geometry_test::DistanceToPolyline;
using geometry_test::Sample;

std::vector<Segment> Unjoined(const Bitmap& b) {
  TraceOptions o;
  o.opttolerance = 0;
  const Tracing t = TraceBitmap(b, o, 1);
  EXPECT_EQ(t.outlines.size(), 1u);
  return t.outlines.empty() ? std::vector<Segment>{} : t.outlines[0].segments;
}

// Largest distance from points of `from` to the polyline `to`.
double Stray(const std::vector<Point>& from, const std::vector<Point>& to) {
  double worst = 0;
  for (const Point& q : from) worst = std::fmax(worst, DistanceToPolyline(q, to));
  return worst;
}

TEST(Join, RoundShapesNeedFewerCurvesAndStayWithinTolerance) {
  struct Case {
    const char* name;
    double r, tolerance;
  };
  for (const Case c : {Case{"r 8", 8, 0.2}, Case{"r 20", 20, 0.2}, Case{"r 45", 45, 0.2},
                       Case{"r 45 loose", 45, 1.0}, Case{"r 45 tight", 45, 0.05}}) {
    SCOPED_TRACE(c.name);
    Bitmap b = MakeBitmap(100, 100);
    geometry_test::FillDisc(b, 50.2, 49.7, c.r);
    const std::vector<Segment> before = Unjoined(b);
    std::vector<Segment> after = before;
    JoinCurves(after, c.tolerance);
    EXPECT_LT(after.size(), before.size());
    EXPECT_EQ(geometry_test::CountKind(after, SegmentKind::Corner), 0);
    // Sampling the outlines errs by far less than the slack.
    const std::vector<Point> a = Sample(before, 64), z = Sample(after, 64);
    EXPECT_LE(Stray(a, z), c.tolerance + 0.01);
    EXPECT_LE(Stray(z, a), c.tolerance + 0.01);
    EXPECT_NEAR(geometry_test::PolylineArea(z), geometry_test::PolylineArea(a),
                c.tolerance * 2 * std::numbers::pi * c.r);
  }
}

// A staircase wedge whose top row runs on as a needle. The run round its
// tip bends just short of a half turn; a cubic for it can pass near every
// point of the run and still run on past the tip.
TEST(Join, JoinedCurvesStayNearTheirRunsBothWays) {
  const Bitmap b = geometry_test::FromRows({
      "....................................................",
      "#############################################.......",
      "##########################..........................",
      "################....................................",
      "######..............................................",
      "....................................................",
  });
  const std::vector<Segment> before = Unjoined(b);
  const std::vector<Point> a = Sample(before, 64);
  for (double tolerance : {0.2, 0.4, 1.0, 3.0}) {
    SCOPED_TRACE(tolerance);
    std::vector<Segment> after = before;
    JoinCurves(after, tolerance);
    const std::vector<Point> z = Sample(after, 64);
    EXPECT_LE(Stray(a, z), tolerance + 0.01);
    EXPECT_LE(Stray(z, a), tolerance + 0.01);
  }
  // At the defaults no pixel past the tip is covered.
  const Tracing t = TraceBitmap(b, TraceOptions{}, 1);
  for (const solid_test::UnsolidPixel& q : solid_test::FindUnsolidPixels(b, RenderCoverage(t, 1)))
    ADD_FAILURE() << "pixel " << q.x << "," << q.y << " coverage " << q.coverage;
}

TEST(Join, NothingJoinsAcrossCornersInflectionsOrHalfTurns) {
  // Square: corners only, untouched.
  std::vector<Segment> square;
  SmoothPolygon({{0, 0}, {30, 0}, {30, 30}, {0, 30}}, 1.0, square);
  std::vector<Segment> joined = square;
  JoinCurves(joined, 5);
  ASSERT_EQ(joined.size(), square.size());
  for (std::size_t k = 0; k < square.size(); ++k) {
    EXPECT_EQ(joined[k].kind, square[k].kind);
    EXPECT_DOUBLE_EQ(joined[k].end.x, square[k].end.x);
    EXPECT_DOUBLE_EQ(joined[k].end.y, square[k].end.y);
  }
  // A wavy ring: the bends alternate, so no two neighbours may merge.
  std::vector<Point> wavy;
  for (int k = 0; k < 24; ++k) {
    const double angle = 2 * std::numbers::pi * k / 24, r = k % 2 ? 20 : 18.5;
    wavy.push_back({50 + r * std::cos(angle), 50 + r * std::sin(angle)});
  }
  std::vector<Segment> waves;
  SmoothPolygon(wavy, 4.0 / 3.0, waves);
  ASSERT_EQ(geometry_test::CountKind(waves, SegmentKind::Corner), 0);
  joined = waves;
  JoinCurves(joined, 5);
  EXPECT_EQ(joined.size(), waves.size());
  // A disc with any tolerance keeps at least three curves, each under a half turn.
  Bitmap b = MakeBitmap(60, 60);
  geometry_test::FillDisc(b, 30, 30, 25);
  std::vector<Segment> disc = Unjoined(b);
  JoinCurves(disc, 10);
  EXPECT_GE(disc.size(), 3u);
  // Tolerance 0 leaves everything as it was.
  std::vector<Segment> same = Unjoined(b);
  const std::size_t count = same.size();
  JoinCurves(same, 0);
  EXPECT_EQ(same.size(), count);
}

}  // namespace
