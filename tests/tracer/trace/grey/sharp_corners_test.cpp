/*
 * Runs shapes drawn on a 40 by 40 picture through polygon, lines and smoothing, then compares the
 * segments before and after MarkCorners. The tests hold the stage to both sides of its job.
 * Corners that smoothing drew as curves must become corners where their edge lines cross, and
 * everything else must come through bit for bit. Segment t belongs to polygon vertex t throughout,
 * which is what lets a vertex index pick out segments and line fits alike.
 */
#include "trace/grey/sharp_corners.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/render_shapes.h"
#include "trace/grey/grey_stages.h"

namespace {

using grey_test::Draw;
using grey_test::GreyPath;
using grey_test::PathOf;
using render_shapes::Picture;

// Exact equality with no tolerance: a segment the stage recomputed to nearly the same place counts
// as changed.
bool Same(const Segment& a, const Segment& b) {
  return a.kind == b.kind && a.c1.x == b.c1.x && a.c1.y == b.c1.y && a.c2.x == b.c2.x &&
         a.c2.y == b.c2.y && a.end.x == b.end.x && a.end.y == b.end.y;
}

// The picture's path up to the sharp corners: polygon, lines, smoothing.
GreyPath Smoothed(const std::vector<Outline>& shape) {
  GreyPath path = PathOf(Draw(Picture(40, 40, shape)));
  // An ASSERT needs a function returning void, so this helper can only record the failure and
  // carry on.
  EXPECT_TRUE(path.placed);
  path.Simplify();
  path.Smooth(1.0);
  return path;
}

// The vertex whose lattice point is nearest q.
int NearestVertex(const GreyPath& path, Point q) {
  const std::vector<std::int32_t>& v = path.polygon.vertices;
  int nearest = 0;
  // The strict comparison leaves a tie with the lower index. The list must hold at least one
  // vertex.
  for (int t = 1; t < static_cast<int>(v.size()); ++t)
    if (std::hypot(path.Lattice(v[t]).x - q.x, path.Lattice(v[t]).y - q.y) <
        std::hypot(path.Lattice(v[nearest]).x - q.x, path.Lattice(v[nearest]).y - q.y))
      nearest = t;
  return nearest;
}

TEST(SharpCorners, CornersTheSmoothingRoundedMeetWhereTheirLinesDo) {
  // Polygons whose corners turn 45 to 60 degrees: the lattice bends
  // through them over a few pixels, and smoothing draws curves there.
  const struct {
    const char* what;
    std::vector<Point> corners;
  } cases[] = {
      {"a hexagon", render_shapes::RegularPolygon(20.3, 19.7, 6.5, 6, 0.5)},
      {"a heptagon", render_shapes::RegularPolygon(20.3, 19.7, 9.5, 7, 0.5)},
      {"an octagon", render_shapes::RegularPolygon(20.3, 19.7, 9.5, 8, 0.3)},
      {"an octagon turned further", render_shapes::RegularPolygon(20.3, 19.7, 9.5, 8, 0.5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GreyPath path = Smoothed({render_shapes::Polygon(c.corners)});
    // A copy, because MarkCorners rewrites path.segments in place.
    const std::vector<Segment> before = path.segments;
    path.MarkCorners(1.0);
    const int m = static_cast<int>(path.segments.size());
    ASSERT_EQ(m, static_cast<int>(before.size()));
    std::vector<bool> atCorner(m, false);
    int rounded = 0;
    for (const Point& corner : c.corners) {
      const int t = NearestVertex(path, corner);
      atCorner[t] = true;
      // Counts the true corners that smoothing had left as curves, read from the copy and not from
      // the marked path.
      rounded += before[t].kind == SegmentKind::Bezier;
      const Segment& s = path.segments[t];
      ASSERT_EQ(s.kind, SegmentKind::Corner) << "corner " << corner.x << ", " << corner.y;
      Point x;
      // Vertex t lies between edge t - 1 and edge t. Adding m keeps the index from going negative:
      // with m = 8, t = 0 gives edges 7 and 0.
      ASSERT_TRUE(IntersectLines(path.fits[(t + m - 1) % m], path.fits[t], x));
      EXPECT_NEAR(s.c2.x, x.x, 1e-9);
      EXPECT_NEAR(s.c2.y, x.y, 1e-9);
      EXPECT_EQ(s.c1.x, s.c2.x);
      EXPECT_EQ(s.c1.y, s.c2.y);
      EXPECT_EQ(s.end.x, before[t].end.x);
      EXPECT_EQ(s.end.y, before[t].end.y);
      EXPECT_LT(std::hypot(s.c2.x - corner.x, s.c2.y - corner.y), 0.03);
    }
    // Without this the test could pass on corners that smoothing had already made, with the stage
    // doing nothing.
    EXPECT_GE(rounded, 4) << "the smoothing made corners of most already";
    for (int t = 0; t < m; ++t)
      EXPECT_TRUE(atCorner[t] || Same(path.segments[t], before[t])) << "segment " << t;
  }
}

TEST(SharpCorners, ARoundOutlineKeepsItsCurves) {
  for (const double r : {4.3, 6.1, 9.0, 13.4}) {
    for (const Point centre : {Point{20.3, 19.6}, Point{19.8, 20.25}, Point{20.05, 19.9}}) {
      SCOPED_TRACE(testing::Message() << "radius " << r << " at " << centre.x << ", " << centre.y);
      GreyPath path = Smoothed({render_shapes::Disc(centre.x, centre.y, r)});
      const std::vector<Segment> before = path.segments;
      path.MarkCorners(1.0);
      ASSERT_EQ(path.segments.size(), before.size());
      for (std::size_t t = 0; t < before.size(); ++t)
        EXPECT_TRUE(Same(path.segments[t], before[t])) << "segment " << t;
    }
  }
}

TEST(SharpCorners, AlphamaxOfFourThirdsOrMoreAsksForNoCorners) {
  // Every segment a curve, so that each corner is the stage's to make.
  GreyPath path =
      Smoothed({render_shapes::Polygon(render_shapes::RegularPolygon(20.3, 19.7, 9.5, 8, 0.3))});
  for (Segment& s : path.segments) s.kind = SegmentKind::Bezier;
  const std::vector<Segment> curves = path.segments;
  for (const double alphamax : {1.0, kMostControl, 2.0}) {
    SCOPED_TRACE(alphamax);
    // Each round starts from the same curves, since the round before may have turned some into
    // corners.
    path.segments = curves;
    path.MarkCorners(alphamax);
    int corners = 0;
    for (const Segment& s : path.segments) corners += s.kind == SegmentKind::Corner;
    // The limit itself belongs to the side without corners: 1.0 gives the octagon's eight,
    // kMostControl and 2.0 give none.
    if (alphamax < kMostControl)
      EXPECT_EQ(corners, 8);
    else
      EXPECT_EQ(corners, 0);
  }
}

}  // namespace
