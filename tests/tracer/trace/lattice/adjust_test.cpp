/*
 * Takes a bitmap through decomposition, optimal polygon, edge lines and vertex placement, then
 * compares each placed vertex with the lattice point it came from. Rectangles must come back
 * exactly, while discs and noise may move a vertex by at most half a unit along each axis.
 */
#include "trace/lattice/adjust.h"

#include <gtest/gtest.h>

#include <cmath>

#include "trace/geometry_fixtures.h"
#include "trace/lattice/polygon.h"

namespace {

using geometry_test::FillDisc;
using geometry_test::FillRect;

// Entry k of both vectors is the same vertex, so the tests can compare them index by index.
struct Adjusted {
  std::vector<LatticePoint> lattice;  // the polygon's lattice vertices
  std::vector<Point> points;
};

std::vector<Adjusted> AdjustAll(Bitmap b) {
  const Decomposition d = Decompose(b, 0, TurnPolicy::Minority, 1);
  std::vector<Adjusted> out;
  // These buffers serve every path in turn, so a path's results are copied into its own Adjusted
  // before the next path overwrites them.
  LatticeSums sums;
  PolygonScratch scratch;
  PathPolygon polygon;
  for (const LatticePath& path : d.paths) {
    // All paths share one point array, and the polygon's vertices are indices counted from this
    // path's first point.
    const LatticePoint* p = d.points.data() + path.first;
    ComputeLatticeSums(p, path.length, sums);
    FindOptimalPolygon(p, path.length, sums, scratch, polygon.vertices);
    Adjusted a;
    for (std::int32_t k : polygon.vertices) a.lattice.push_back(p[k]);
    // The order matters: the edge lines run between the vertices just found, and the placement
    // works from the polygon that holds those lines.
    FitEdgeLines(p, path.length, sums, polygon);
    PlaceVertices(p, polygon);
    a.points = polygon.placed;
    out.push_back(a);
  }
  return out;
}

TEST(Adjust, RectangleCornersStayExactlyInPlace) {
  Bitmap b = MakeBitmap(40, 30);
  FillRect(b, 3, 4, 31, 22);
  // Clearing a block inside the filled one leaves a hole, so two outlines are expected, four
  // vertices each.
  FillRect(b, 10, 9, 20, 15, false);
  const std::vector<Adjusted> all = AdjustAll(b);
  ASSERT_EQ(all.size(), 2u);
  for (const Adjusted& a : all) {
    ASSERT_EQ(a.points.size(), 4u);
    for (std::size_t k = 0; k < 4; ++k) {
      EXPECT_DOUBLE_EQ(a.points[k].x, a.lattice[k].x);
      EXPECT_DOUBLE_EQ(a.points[k].y, a.lattice[k].y);
    }
  }
}

TEST(Adjust, VerticesStayInTheirUnitSquaresAndNearTheTrueOutline) {
  struct Case {
    double cx, cy, r;
  };
  for (const Case c : {Case{20, 20, 4.5}, Case{30.3, 29.6, 17.2}, Case{60, 60, 52}}) {
    SCOPED_TRACE(c.r);
    Bitmap b = MakeBitmap(121, 121);
    FillDisc(b, c.cx, c.cy, c.r);
    const std::vector<Adjusted> all = AdjustAll(b);
    ASSERT_EQ(all.size(), 1u);
    for (std::size_t k = 0; k < all[0].points.size(); ++k) {
      const Point q = all[0].points[k];
      const LatticePoint l = all[0].lattice[k];
      // Half a unit each way is the unit square centred on the lattice point; 1e-12 only absorbs
      // rounding.
      EXPECT_LE(std::fabs(q.x - l.x), 0.5 + 1e-12);
      EXPECT_LE(std::fabs(q.y - l.y), 0.5 + 1e-12);
      // Vertices of a polygon round a circle lie a little outside it.
      const double radius = std::hypot(q.x - c.cx, q.y - c.cy);
      // For r = 4.5 the vertex must lie between 3.75 and 5.79 from the centre; the upper bound
      // widens with the radius because longer edges put vertices farther out.
      EXPECT_GT(radius, c.r - 0.75);
      EXPECT_LT(radius, c.r * 1.12 + 0.75);
    }
  }
}

TEST(Adjust, NoiseVerticesStayInTheirUnitSquares) {
  const std::vector<Adjusted> all = AdjustAll(geometry_test::Noise(60, 50, 5, 0.5));
  ASSERT_FALSE(all.empty());
  for (const Adjusted& a : all)
    for (std::size_t k = 0; k < a.points.size(); ++k) {
      ASSERT_TRUE(std::isfinite(a.points[k].x) && std::isfinite(a.points[k].y));
      EXPECT_LE(std::fabs(a.points[k].x - a.lattice[k].x), 0.5 + 1e-12);
      EXPECT_LE(std::fabs(a.points[k].y - a.lattice[k].y), 0.5 + 1e-12);
    }
}

}  // namespace
