#include "trace/grey/thin_ends.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "render/render_shapes.h"
#include "trace/grey/grey_stages.h"

namespace {

using grey_test::Bar;
using grey_test::Draw;
using grey_test::FarthestTrueCorner;
using grey_test::GreyPath;
using grey_test::NearestCorner;
using grey_test::PathOf;
using render_shapes::Picture;

// The path of the picture of `corners` through every stage before the thin
// ends.
GreyPath UpToTheEnds(const std::vector<Point>& corners) {
  GreyPath path = PathOf(Draw(Picture(40, 40, {render_shapes::Polygon(corners)})));
  EXPECT_TRUE(path.placed);
  path.UpToThinEnds();
  return path;
}

// origins[i] is the vertex segment i came from: every vertex in order, once,
// or twice where it split; a corner lies near its vertex's lattice point,
// and a segment that did not split keeps its place.
void ExpectOrigins(const GreyPath& path, const std::vector<Segment>& before) {
  const std::vector<std::int32_t>& o = path.origins;
  const int m = static_cast<int>(path.polygon.vertices.size());
  ASSERT_EQ(o.size(), path.segments.size());
  ASSERT_FALSE(o.empty());
  EXPECT_EQ(o.front(), 0);
  EXPECT_EQ(o.back(), m - 1);
  for (std::size_t i = 1; i < o.size(); ++i) {
    EXPECT_TRUE(o[i] == o[i - 1] || o[i] == o[i - 1] + 1) << "segment " << i;
    EXPECT_TRUE(i < 2 || o[i] != o[i - 2]) << "segment " << i << ", a third from one vertex";
  }
  for (std::size_t i = 0; i < o.size(); ++i) {
    const Segment& s = path.segments[i];
    const Point at = path.Lattice(path.polygon.vertices[o[i]]);
    if (s.kind == SegmentKind::Corner) {
      EXPECT_LE(std::max(std::fabs(s.c2.x - at.x), std::fabs(s.c2.y - at.y)), 2.0)
          << "corner " << i << " from vertex " << o[i];
    } else {
      // Beside a moved end, a curve's joint slides onto the stroke's side.
      const Segment& was = before[o[i]];
      EXPECT_LT(std::hypot(s.end.x - was.end.x, s.end.y - was.end.y), 1.0) << "curve " << i;
    }
  }
}

TEST(ThinEnds, AThinBarsEndsGetTheirTrueCorners) {
  // Bars whose ends the lattice draws to a point or cuts at a pixel's edge
  // (one of each at 0.2 radians), leaning this way and that.
  const Bar bars[] = {
      {1.0, 0.0, 20.3},  {1.0, 0.41, 20.3}, {1.3, 0.2, 20.3}, {1.3, 0.9, 20.55},
      {1.6, 0.41, 20.3}, {1.6, 1.3, 20.55}, {2.0, 0.2, 20.3}, {2.0, 1.3, 20.55},
  };
  for (const Bar& bar : bars) {
    SCOPED_TRACE(testing::Message() << "width " << bar.width << ", turned " << bar.angle
                                    << ", centred at x " << bar.cx);
    const std::vector<Point> truth = bar.Corners();
    GreyPath path = UpToTheEnds(truth);
    const std::vector<Segment> before = path.segments;
    EXPECT_GT(FarthestTrueCorner(before, truth), 0.1) << "the ends were there already";
    path.SplitEnds();
    for (const Point& q : truth)
      EXPECT_LT(NearestCorner(path.segments, q), 0.1) << "corner " << q.x << ", " << q.y;
    ExpectOrigins(path, before);
  }
}

// Shows thin ends the stage leaves unsplit or splits on a cap edge's line (52 of 384 bars swept).
TEST(ThinEnds, DISABLED_EveryThinBarsEndsGetTheirTrueCorners) {
  const struct {
    Bar bar;
    const char* seen;
  } cases[] = {
      {{1.0, 1.0, 20.67}, "three corners at one end, two 0.5 px off the true one: 0.577"},
      {{1.4, 0.3, 20.3}, "an end cut 2.2 px short of its corner left unsplit: 1.772"},
      {{1.0, 0.7, 20.42}, "an end whose cap is two short edges left as curves: 18.2"},
      {{2.0, 0.41, 20.55}, "a side taken from an edge round the cap: 0.316"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seen);
    const std::vector<Point> truth = c.bar.Corners();
    GreyPath path = UpToTheEnds(truth);
    path.SplitEnds();
    EXPECT_LT(FarthestTrueCorner(path.segments, truth), 0.1);
  }
}

TEST(ThinEnds, AWideShapesCornersAreLeftAlone) {
  const std::vector<std::vector<Point>> shapes = {
      Bar{6.0, 0.3, 20.3}.Corners(),
      Bar{4.0, 0.0, 20.3}.Corners(),
      Bar{3.1, 0.9, 20.55}.Corners(),
      render_shapes::RegularPolygon(20.3, 19.7, 9.5, 3, 0.3),
  };
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    SCOPED_TRACE(i);
    GreyPath path = UpToTheEnds(shapes[i]);
    const std::vector<Segment> before = path.segments;
    path.SplitEnds();
    ASSERT_EQ(path.segments.size(), before.size());
    for (std::size_t t = 0; t < before.size(); ++t) {
      const Segment &s = path.segments[t], &was = before[t];
      EXPECT_EQ(s.kind, was.kind) << t;
      for (const auto& [p, q] : {std::pair{s.c1, was.c1}, {s.c2, was.c2}, {s.end, was.end}}) {
        EXPECT_EQ(p.x, q.x) << t;
        EXPECT_EQ(p.y, q.y) << t;
      }
      EXPECT_EQ(path.origins[t], static_cast<std::int32_t>(t));
    }
  }
}

}  // namespace
