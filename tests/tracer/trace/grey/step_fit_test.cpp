/*
 * Takes drawn shapes through every stage up to the curve fit, runs FitCurves, and compares the
 * outline with the one before it. Discs show that the fit brings curves closer to the true circle,
 * while shapes with corners show what it must leave alone: corners, and the joints on either side
 * of them.
 */
#include "trace/grey/step_fit.h"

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

// The picture's path up to the curve fit: polygon, lines, smoothing and
// sharp corners.
GreyPath UpToTheFit(const std::vector<Outline>& shape) {
  GreyPath path = PathOf(Draw(Picture(40, 40, shape)));
  EXPECT_TRUE(path.placed);
  path.Simplify();
  path.Smooth();
  path.MarkCorners();
  return path;
}

// The root-mean-square distance of the outline, sampled, from the circle.
double OffCircle(const std::vector<Segment>& segments, Point centre, double r) {
  double sum = 0;
  int count = 0;
  // The outline is closed and a segment stores only its end, so the first one starts where the
  // last one ends.
  Point start = segments.back().end;
  for (const Segment& s : segments) {
    for (int i = 0; i < 16; ++i) {
      // The samples run from 0 to 15/16 of the segment; its end is the next segment's start, so
      // each joint is counted once.
      const Point q = SegmentAt(start, s, i / 16.0);
      const double off = std::hypot(q.x - centre.x, q.y - centre.y) - r;
      sum += off * off;
      ++count;
    }
    start = s.end;
  }
  return std::sqrt(sum / count);
}

TEST(StepFit, ADiscsCurvesComeNearerItsCircle) {
  // Before the fit the curves are 0.02 to 0.09 px off their circle.
  for (const double r : {3.5, 6.1, 8.4, 15.2}) {
    for (const Point centre : {Point{20.3, 19.6}, Point{19.8, 20.25}, Point{20.05, 19.9}}) {
      SCOPED_TRACE(testing::Message() << "radius " << r << " at " << centre.x << ", " << centre.y);
      GreyPath path = UpToTheFit({render_shapes::Disc(centre.x, centre.y, r)});
      const double before = OffCircle(path.segments, centre, r);
      path.FitCurves();
      const double after = OffCircle(path.segments, centre, r);
      // The two bounds take turns: from 0.09 px off, 0.6 would still allow 0.054, so 0.035
      // decides; from 0.02 px off, the ratio decides and asks for less than 0.012.
      EXPECT_LT(after, 0.6 * before);
      EXPECT_LT(after, 0.035);
    }
  }
}

TEST(StepFit, CornersAndTheJointsBesideThemStay) {
  const std::vector<std::vector<Outline>> shapes = {
      {grey_test::HalfDisc({20.3, 14.2}, 11.3)},
      {render_shapes::Polygon(render_shapes::RegularPolygon(20.3, 19.7, 6.5, 8, 0.1))},
      {render_shapes::Polygon(render_shapes::Rect(6.3, 10.45, 27.7, 19.6))},
  };
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    SCOPED_TRACE(i);
    GreyPath path = UpToTheFit(shapes[i]);
    const std::vector<Segment> before = path.segments;
    path.FitCurves();
    const std::size_t m = before.size();
    ASSERT_EQ(path.segments.size(), m);
    int corners = 0, curves = 0, moved = 0;
    for (std::size_t t = 0; t < m; ++t) {
      const Segment& was = before[t];
      const Segment& s = path.segments[t];
      EXPECT_EQ(s.kind, was.kind);
      const bool corner = was.kind == SegmentKind::Corner;
      // Segment t's end is the joint where segment t + 1 starts, so a corner pins the end before
      // it as well as its own. The index wraps because the last segment joins the first.
      const bool beforeCorner = before[(t + 1) % m].kind == SegmentKind::Corner;
      corners += corner;
      curves += !corner;
      // Corners are held to their old control points below, so in a passing run only curves can
      // add to this count.
      moved += s.c1.x != was.c1.x || s.c1.y != was.c1.y || s.c2.x != was.c2.x || s.c2.y != was.c2.y;
      if (corner) {
        EXPECT_EQ(s.c1.x, was.c1.x) << "corner " << t;
        EXPECT_EQ(s.c1.y, was.c1.y) << "corner " << t;
        EXPECT_EQ(s.c2.x, was.c2.x) << "corner " << t;
        EXPECT_EQ(s.c2.y, was.c2.y) << "corner " << t;
      }
      if (corner || beforeCorner) {
        EXPECT_EQ(s.end.x, was.end.x) << "joint " << t;
        EXPECT_EQ(s.end.y, was.end.y) << "joint " << t;
      }
    }
    EXPECT_GE(corners, 2);
    // An outline made of corners alone has nothing to fit, and asking for movement there would
    // fail a correct result.
    if (curves > 0) {
      EXPECT_GT(moved, 0) << "the curves were fitted";
    }
  }
}

}  // namespace
