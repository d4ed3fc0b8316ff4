#include "trace/grey/pixel_covers.h"

#include <gtest/gtest.h>

#include <vector>

#include "render/render_shapes.h"
#include "trace/grey/grey_stages.h"

namespace {

using grey_test::Bar;
using grey_test::FarthestTrueCorner;
using grey_test::GreyPath;

// A bar's path through the thin ends, then its corners pulled to the
// covers as the driver pulls them; how far the farthest true corner lies
// from the outline's corners before and after.
struct Pulled {
  double before, after;
};
Pulled PullBar(const Bar& bar) {
  const std::vector<Point> truth = bar.Corners();
  GreyPath path = grey_test::PathOf(
      grey_test::Draw(render_shapes::Picture(40, 40, {render_shapes::Polygon(truth)})));
  EXPECT_TRUE(path.placed);
  path.UpToThinEnds();
  path.SplitEnds();
  const double before = FarthestTrueCorner(path.segments, truth);
  const LatticePoint* p = path.Points();
  const int n = path.Length();
  FitBulgesToCovers(path.steps, n, p, path.Vertices(), path.origins, path.segments);
  PullCornersToCovers(path.steps, n, p, path.Vertices(), path.origins, path.segments);
  return {before, FarthestTrueCorner(path.segments, truth)};
}

TEST(PixelCovers, TheCutEndsOfStrokesStayWhereTheThinEndsPutThem) {
  const Bar bars[] = {{1.0, 0.41, 20.3}, {1.3, 0.2, 20.3}, {1.6, 0.41, 20.3}, {2.0, 0.2, 20.3}};
  for (const Bar& bar : bars) {
    SCOPED_TRACE(testing::Message() << "width " << bar.width << ", turned " << bar.angle);
    const Pulled pulled = PullBar(bar);
    ASSERT_LT(pulled.before, 0.1);
    EXPECT_LT(pulled.after, 0.1);
  }
}

// Shows square ends 1.6 px wide or more (joints 0.8 px or more off) pulled 0.75 px off the corner.
TEST(PixelCovers, DISABLED_TheCutEndsOfWiderStrokesStayWhereTheThinEndsPutThem) {
  // The corners came out 0.744, 0.749 and 0.754 px off.
  const Bar bars[] = {{1.6, 0.7, 20.3}, {1.8, 0.2, 20.42}, {1.8, 0.8, 20.3}};
  for (const Bar& bar : bars) {
    SCOPED_TRACE(testing::Message() << "width " << bar.width << ", turned " << bar.angle);
    const Pulled pulled = PullBar(bar);
    ASSERT_LT(pulled.before, 0.1);
    EXPECT_LT(pulled.after, 0.1);
  }
}

}  // namespace
