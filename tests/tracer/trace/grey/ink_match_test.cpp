#include "trace/grey/ink_match.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/render_shapes.h"
#include "trace/grey/grey_stages.h"

namespace {

const Point kCentre{20.3, 19.6};

// How far each segment's end lies from the centre.
std::vector<double> JointRadii(const std::vector<Segment>& segments) {
  std::vector<double> radii;
  for (const Segment& s : segments)
    radii.push_back(std::hypot(s.end.x - kCentre.x, s.end.y - kCentre.y));
  return radii;
}

TEST(InkMatch, TheAreaMovesMostOfTheWayToTheInkWithinTheMostShift) {
  // A disc's curves, their joints on the circle: each moves along its
  // normal, which runs out from the centre.
  const double r = 8.3;
  const std::vector<Segment> disc = render_shapes::Disc(kCentre.x, kCentre.y, r).segments;
  const double area = EnclosedArea(disc);
  // Moving the whole circle kMostInkShift out adds about 2 pi r times it.
  const double most = 2 * 3.14159265 * r * kMostInkShift;
  const struct {
    const char* what;
    double ask;  // the ink asked for, beyond the outline's area
    bool clamped;
  } cases[] = {
      {"more ink", 3.1, false},
      {"less ink", -4.4, false},
      {"as much as it holds", 0, false},
      {"far more than the most shift gives", 3 * most, true},
      {"far less than the most shift takes", -3 * most, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Segment> segments = disc;
    InkScratch scratch;
    MatchInkToGreys(area + c.ask, segments, scratch);
    const double moved = EnclosedArea(segments) - area;
    // One amount for every joint, along its normal.
    const std::vector<double> radii = JointRadii(segments);
    const double shift = radii[0] - r;
    for (double radius : radii) EXPECT_NEAR(radius - r, shift, 1e-9);
    if (c.clamped) {
      EXPECT_NEAR(std::fabs(shift), kMostInkShift, 1e-9);
      EXPECT_LT(std::fabs(moved), kInkMatchShare * std::fabs(c.ask));
      EXPECT_GT(moved * c.ask, 0);
    } else if (c.ask == 0) {
      EXPECT_EQ(shift, 0);
      EXPECT_EQ(moved, 0);
    } else {
      // The area grows as the square of the shift, a little: the share
      // holds to a hundredth.
      EXPECT_NEAR(moved / c.ask, kInkMatchShare, 0.01);
      EXPECT_LT(std::fabs(shift), kMostInkShift);
    }
  }
}

TEST(InkMatch, CornersAndTheJointsBesideThemStay) {
  // A half disc: two corners, and the joint between its two curves, which
  // alone moves with them.
  const std::vector<Segment> half = grey_test::HalfDisc(kCentre, 8.3).segments;
  const double area = EnclosedArea(half);
  for (const double ask : {2.5, -2.5}) {
    SCOPED_TRACE(ask);
    std::vector<Segment> segments = half;
    InkScratch scratch;
    MatchInkToGreys(area + ask, segments, scratch);
    EXPECT_NEAR((EnclosedArea(segments) - area) / ask, kInkMatchShare, 0.02);
    for (int t : {0, 3}) {
      EXPECT_EQ(segments[t].c2.x, half[t].c2.x) << "corner " << t;
      EXPECT_EQ(segments[t].c2.y, half[t].c2.y) << "corner " << t;
      EXPECT_EQ(segments[t].end.x, half[t].end.x) << "corner " << t;
      EXPECT_EQ(segments[t].end.y, half[t].end.y) << "corner " << t;
    }
    EXPECT_EQ(segments[2].end.x, half[2].end.x) << "the joint before a corner";
    EXPECT_EQ(segments[2].end.y, half[2].end.y) << "the joint before a corner";
    const double out =
        std::hypot(segments[1].end.x - kCentre.x, segments[1].end.y - kCentre.y) - 8.3;
    EXPECT_GT(out * ask, 0) << "the joint between the curves";
  }
}

TEST(InkMatch, AnOutlineAndItsHoleMoveByOneAmount) {
  // A ring: its outer circle grows as its hole shrinks, both by the same
  // shift, towards the ink they hold together.
  const double outer = 8.3, inner = 4.1;
  const std::vector<Segment> ring[2] = {
      render_shapes::Disc(kCentre.x, kCentre.y, outer).segments,
      render_shapes::Disc(kCentre.x, kCentre.y, inner, -1).segments};
  const double area = EnclosedArea(ring[0]) + EnclosedArea(ring[1]);
  ASSERT_GT(EnclosedArea(ring[0]), 0);
  ASSERT_LT(EnclosedArea(ring[1]), 0);
  for (const double ask : {3.0, -3.0}) {
    SCOPED_TRACE(ask);
    std::vector<Segment> moved[2] = {ring[0], ring[1]};
    std::vector<Segment>* outlines[2] = {&moved[0], &moved[1]};
    InkScratch scratch;
    MatchInkToGreys(area + ask, outlines, 2, scratch);
    EXPECT_NEAR((EnclosedArea(moved[0]) + EnclosedArea(moved[1]) - area) / ask, kInkMatchShare,
                0.01);
    const double grown = JointRadii(moved[0])[0] - outer;
    EXPECT_GT(grown * ask, 0);
    for (double radius : JointRadii(moved[0])) EXPECT_NEAR(radius - outer, grown, 1e-9);
    for (double radius : JointRadii(moved[1])) EXPECT_NEAR(inner - radius, grown, 1e-9);
  }
}

}  // namespace
