#include "trace/grey/simplify_polygon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "render/render_shapes.h"
#include "trace/grey/grey_stages.h"

namespace {

using grey_test::Draw;
using grey_test::GreyPath;
using grey_test::PathOf;
using render_shapes::Picture;

// A w x h rectangle centred on (cx, cy), turned by `angle`.
std::vector<Point> Turned(double cx, double cy, double w, double h, double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  std::vector<Point> v;
  for (const auto& [u, q] :
       {std::pair{-w / 2, -h / 2}, {w / 2, -h / 2}, {w / 2, h / 2}, {-w / 2, h / 2}})
    v.push_back({cx + c * u - s * q, cy + s * u + c * q});
  return v;
}

GreyPath PathOfPolygon(const std::vector<Point>& corners) {
  return PathOf(Draw(Picture(40, 40, {render_shapes::Polygon(corners)})));
}

// The distance from q to the nearest of the path's vertices.
double NearestVertex(const GreyPath& path, const std::vector<std::int32_t>& vertices, Point q) {
  double nearest = 1e9;
  for (std::int32_t v : vertices) {
    const Point at = path.Lattice(v);
    nearest = std::min(nearest, std::hypot(at.x - q.x, at.y - q.y));
  }
  return nearest;
}

// What SimplifyGreyPolygon leaves holds for any path: vertices in
// increasing order on the path, three at least, and each edge's line the
// fit of its own steps as they are now.
void ExpectAPolygonWithItsEdgesFits(const GreyPath& path) {
  const std::vector<std::int32_t>& v = path.polygon.vertices;
  const int n = path.Length(), m = static_cast<int>(v.size());
  ASSERT_GE(m, 3);
  EXPECT_GE(v.front(), 0);
  EXPECT_LT(v.back(), n);
  EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
  EXPECT_EQ(std::adjacent_find(v.begin(), v.end()), v.end());
  ASSERT_EQ(static_cast<int>(path.fits.size()), m);
  LineFitScratch scratch;
  for (int t = 0; t < m; ++t) {
    const Line fit = FitStepLine(path.steps, n, v[t], t + 1 < m ? v[t + 1] : v[0] + n, scratch);
    EXPECT_EQ(path.fits[t].ok, fit.ok) << "edge " << t;
    EXPECT_EQ(path.fits[t].at.x, fit.at.x) << "edge " << t;
    EXPECT_EQ(path.fits[t].at.y, fit.at.y) << "edge " << t;
    EXPECT_EQ(path.fits[t].dir.x, fit.dir.x) << "edge " << t;
    EXPECT_EQ(path.fits[t].dir.y, fit.dir.y) << "edge " << t;
  }
}

TEST(SimplifyPolygon, AStraightEdgeAtASlantIsOneEdge) {
  // Rectangles turned by a little and by more: the lattice breaks their
  // sides into several edges, the step points lie on one line each.
  for (const double angle : {0.05, 0.1, 0.35, 0.6}) {
    SCOPED_TRACE(testing::Message() << "turned by " << angle);
    const std::vector<Point> corners = Turned(20.3, 19.8, 26, 18, angle);
    GreyPath path = PathOfPolygon(corners);
    ASSERT_TRUE(path.placed);
    ASSERT_GT(path.Vertices().size(), 4u) << "the lattice kept each side whole";
    path.Simplify();
    ExpectAPolygonWithItsEdgesFits(path);
    ASSERT_EQ(path.Vertices().size(), 4u);
    for (const Point& corner : corners)
      EXPECT_LT(NearestVertex(path, path.Vertices(), corner), 1.5);
    // Each side is one edge, whose line is the side's.
    for (int side = 0; side < 4; ++side) {
      const Point a = corners[side], b = corners[(side + 1) % 4];
      double best = 1e9;
      for (const Line& fit : path.fits)
        best = std::min(best, std::max(DistanceToLine(fit, a), DistanceToLine(fit, b)));
      EXPECT_LT(best, 0.03) << "side " << side;
    }
  }
}

TEST(SimplifyPolygon, RealCornersStayVertices) {
  const struct {
    const char* what;
    std::vector<Point> corners;
    bool cut = false;  // shows the lattice's cut of a corner, whose steps are then no edge's
  } cases[] = {
      {"a triangle", render_shapes::RegularPolygon(20.3, 19.7, 12.2, 3, 0.3)},
      {"a sharp triangle", {{8.3, 30.2}, {33.6, 22.1}, {9.1, 14.6}}},
      {"a square", Turned(20.3, 19.8, 18, 18, 0.35)},
      {"a pentagon", render_shapes::RegularPolygon(20.3, 19.7, 12.2, 5, 0.3)},
      {"a hexagon", render_shapes::RegularPolygon(20.3, 19.7, 12.2, 6, 0.3)},
      {"an octagon", render_shapes::RegularPolygon(20.3, 19.7, 12.2, 8, 0.3)},
      // The pixel at a top corner holds a third of ink.
      {"a stem whose corner the lattice cut", render_shapes::Rect(4.47, 7.33, 7.49, 17.6), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GreyPath path = PathOfPolygon(c.corners);
    ASSERT_TRUE(path.placed);
    const std::vector<std::int32_t> lattice = path.Vertices();
    const std::vector<float> trust = path.steps.weight;
    path.Simplify();
    ExpectAPolygonWithItsEdgesFits(path);
    EXPECT_EQ(path.Vertices().size(), c.corners.size());
    if (c.cut) {
      EXPECT_NE(trust, path.steps.weight);
    }
    // Each corner keeps the vertex the lattice gave it, or one nearer.
    for (const Point& corner : c.corners)
      EXPECT_LE(NearestVertex(path, path.Vertices(), corner),
                NearestVertex(path, lattice, corner) + 1e-9)
          << "corner " << corner.x << ", " << corner.y;
  }
}

TEST(SimplifyPolygon, SmallAndThinShapesKeepThreeVerticesAtLeast) {
  const std::vector<std::vector<Outline>> shapes = {
      {render_shapes::Disc(20.3, 19.6, 2.5)},
      {render_shapes::Disc(20.3, 19.6, 9)},
      {render_shapes::Polygon(Turned(20.2, 19.7, 3, 3, 0.2))},
      {render_shapes::Polygon(Turned(20.2, 19.7, 24, 1, 0))},
      {render_shapes::Polygon(Turned(20.2, 19.7, 24, 1.4, 0.3))},
      {render_shapes::Polygon(Turned(20.2, 19.7, 2.2, 1.1, 0.7))},
      {render_shapes::Polygon(render_shapes::Rect(20.1, 10.2, 20.7, 29.6))},
  };
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    SCOPED_TRACE(i);
    GreyPath path = PathOf(Draw(Picture(40, 40, shapes[i])));
    ASSERT_TRUE(path.placed);
    path.Simplify();
    ExpectAPolygonWithItsEdgesFits(path);
  }
}

}  // namespace
