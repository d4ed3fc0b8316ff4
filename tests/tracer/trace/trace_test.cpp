#include "trace/trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "render/render.h"
#include "solid_pixels.h"
#include "trace/geometry_fixtures.h"

namespace {

using geometry_test::CountKind;
using geometry_test::FillDisc;
using geometry_test::FillRect;
using geometry_test::PolylineArea;
using geometry_test::Sample;

TEST(Trace, AxisAlignedRectanglesTraceToTheirExactCorners) {
  struct Case {
    int width, height, x0, y0, x1, y1;
  };
  // Inside, at the borders, and filling the whole picture.
  for (const Case c : {Case{40, 30, 4, 3, 24, 15}, Case{40, 30, 0, 0, 12, 30},
                       Case{70, 20, 0, 0, 70, 20}, Case{130, 12, 50, 1, 130, 12}}) {
    SCOPED_TRACE(std::to_string(c.x0) + "," + std::to_string(c.y0));
    Bitmap b = MakeBitmap(c.width, c.height);
    FillRect(b, c.x0, c.y0, c.x1, c.y1);
    const Tracing t = TraceBitmap(b, TraceOptions{}, 2);
    EXPECT_EQ(t.width, c.width);
    EXPECT_EQ(t.height, c.height);
    ASSERT_EQ(t.outlines.size(), 1u);
    const Outline& o = t.outlines[0];
    EXPECT_EQ(o.sign, 1);
    EXPECT_EQ(o.parent, -1);
    EXPECT_EQ(o.area, static_cast<std::int64_t>(c.x1 - c.x0) * (c.y1 - c.y0));
    ASSERT_EQ(o.segments.size(), 4u);
    ASSERT_EQ(CountKind(o.segments, SegmentKind::Corner), 4);
    // Clockwise on screen from the top-left corner's edge.
    const Point corners[4] = {{double(c.x0), double(c.y0)},
                              {double(c.x1), double(c.y0)},
                              {double(c.x1), double(c.y1)},
                              {double(c.x0), double(c.y1)}};
    for (int k = 0; k < 4; ++k) {
      EXPECT_DOUBLE_EQ(o.segments[k].c2.x, corners[k].x);
      EXPECT_DOUBLE_EQ(o.segments[k].c2.y, corners[k].y);
    }
  }
}

TEST(Trace, HolesRunTheOtherWayAndNestUnderTheirShape) {
  Bitmap b = MakeBitmap(50, 40);
  FillRect(b, 2, 2, 40, 36);
  FillRect(b, 6, 6, 20, 20, false);
  FillDisc(b, 30, 27, 6, false);
  FillRect(b, 10, 10, 15, 15);  // an island in the first hole
  const Tracing t = TraceBitmap(b, TraceOptions{}, 3);
  ASSERT_EQ(t.outlines.size(), 4u);
  // Reading order of the starts: shape, first hole, its island, the round hole.
  const int signs[] = {1, -1, 1, -1};
  const int parents[] = {-1, 0, 1, 0};
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(t.outlines[k].sign, signs[k]);
    EXPECT_EQ(t.outlines[k].parent, parents[k]);
    const double area = PolylineArea(Sample(t.outlines[k].segments, 16));
    EXPECT_GT(area * signs[k], 0) << "orientation follows the sign";
    EXPECT_NEAR(std::fabs(area), static_cast<double>(t.outlines[k].area),
                0.05 * static_cast<double>(t.outlines[k].area) + 2);
  }
}

TEST(Trace, AlphamaxControlsCorners) {
  Bitmap disc = MakeBitmap(80, 80);
  FillDisc(disc, 40, 40, 30);
  Bitmap rect = MakeBitmap(40, 30);
  FillRect(rect, 4, 3, 24, 15);
  struct Case {
    const char* name;
    const Bitmap* bitmap;
    double alphamax;
    bool corners, curves;
  };
  const Case cases[] = {
      {"disc polygon", &disc, 0, true, false},
      {"disc default", &disc, 1, false, true},
      {"disc no corners", &disc, 4.0 / 3.0, false, true},
      {"rect polygon", &rect, 0, true, false},
      {"rect default", &rect, 1, true, false},
      {"rect no corners", &rect, 4.0 / 3.0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceOptions o;
    o.alphamax = c.alphamax;
    const Tracing t = TraceBitmap(*c.bitmap, o, 1);
    ASSERT_EQ(t.outlines.size(), 1u);
    EXPECT_EQ(CountKind(t.outlines[0].segments, SegmentKind::Corner) > 0, c.corners);
    EXPECT_EQ(CountKind(t.outlines[0].segments, SegmentKind::Bezier) > 0, c.curves);
  }
}

TEST(Trace, DigitisedDiscsTraceToCurvesCloseToTheCircle) {
  for (double r : {3.0, 3.5, 4.0, 6.0, 11.3, 25.0, 60.0}) {
    SCOPED_TRACE(r);
    Bitmap b = MakeBitmap(130, 130);
    FillDisc(b, 65.3, 64.8, r);
    const Tracing t = TraceBitmap(b, TraceOptions{}, 2);
    ASSERT_EQ(t.outlines.size(), 1u);
    EXPECT_EQ(CountKind(t.outlines[0].segments, SegmentKind::Corner), 0);
    const double area = PolylineArea(Sample(t.outlines[0].segments, 32));
    EXPECT_NEAR(area, std::numbers::pi * r * r, 0.6 * 2 * std::numbers::pi * r);
    for (const Point& q : Sample(t.outlines[0].segments, 8))
      EXPECT_NEAR(std::hypot(q.x - 65.3, q.y - 64.8), r, 0.75);
  }
}

TEST(Trace, StarsKeepTheirSharpTips) {
  // A tip meets a short polygon edge, so its vertex lies near the chord of
  // the edge midpoints: the turn, not the chord, shows the corner.
  for (const double phase : {0.0, 0.3, 0.9}) {
    SCOPED_TRACE(phase);
    std::vector<Point> star;
    for (int k = 0; k < 10; ++k) {
      const double a = phase + std::numbers::pi * k / 5, r = k % 2 ? 5.4 : 12;
      star.push_back({20.2 + r * std::cos(a), 19.7 + r * std::sin(a)});
    }
    Bitmap b = MakeBitmap(40, 40);
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) {
        // Even-odd crossings of the pixel centre's leftward ray.
        bool inside = false;
        for (std::size_t k = 0; k < star.size(); ++k) {
          const Point& p = star[k];
          const Point& q = star[(k + 1) % star.size()];
          const double cy = y + 0.5;
          if ((p.y > cy) != (q.y > cy) && x + 0.5 < p.x + (cy - p.y) / (q.y - p.y) * (q.x - p.x))
            inside = !inside;
        }
        if (inside) SetPixel(b, x, y, true);
      }
    const Tracing t = TraceBitmap(b, TraceOptions{}, 1);
    ASSERT_EQ(t.outlines.size(), 1u);
    EXPECT_GE(CountKind(t.outlines[0].segments, SegmentKind::Corner), 5);
  }
}

TEST(Trace, SmallDiscsHaveNoCornersWhereverTheyLie) {
  // Some centres digitise a disc of radius just over 3 with one flat side
  // meeting another at a lattice right angle; only a box of them is sharp.
  for (const double r : {3.05, 3.2, 3.4}) {
    for (int k = 0; k < 100; ++k) {
      const double cx = 15 + 0.1 * (k % 10), cy = 15 + 0.1 * (k / 10);
      Bitmap b = MakeBitmap(32, 32);
      FillDisc(b, cx, cy, r);
      const Tracing t = TraceBitmap(b, TraceOptions{}, 1);
      ASSERT_EQ(t.outlines.size(), 1u);
      EXPECT_EQ(CountKind(t.outlines[0].segments, SegmentKind::Corner), 0)
          << "radius " << r << " at " << cx << ", " << cy;
    }
  }
}

TEST(Trace, CurvedOutlinesKeepTheAreaOfTheirPixels) {
  // Curves through the polygon's edge midpoints would cut every bend short
  // (by 7% of a disc of radius 4); the traced outline encloses nearly as
  // much as the pixels did, short only by what the controls' limited shift
  // leaves.
  struct Case {
    const char* name;
    double cx, cy, r;
    double alphamax;
  };
  const Case cases[] = {
      {"disc of radius 4", 30.3, 29.6, 4, 1},
      {"disc of radius 7.5", 30.1, 30.4, 7.5, 1},
      {"disc of radius 20", 30.5, 29.8, 20, 1},
      {"no corners, radius 12", 29.7, 30.2, 12, 4.0 / 3.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bitmap b = MakeBitmap(60, 60);
    FillDisc(b, c.cx, c.cy, c.r);
    TraceOptions o;
    o.alphamax = c.alphamax;
    o.opttolerance = 0;
    const Tracing t = TraceBitmap(b, o, 1);
    ASSERT_EQ(t.outlines.size(), 1u);
    const double pixels = static_cast<double>(t.outlines[0].area);
    EXPECT_NEAR(PolylineArea(Sample(t.outlines[0].segments, 64)), pixels, 0.02 * pixels);
  }
}

TEST(Trace, EmptyFullAndSinglePixelPictures) {
  EXPECT_TRUE(TraceBitmap(MakeBitmap(33, 17), TraceOptions{}, 4).outlines.empty());
  EXPECT_TRUE(TraceBitmap(MakeBitmap(0, 0), TraceOptions{}, 4).outlines.empty());
  Bitmap pixel = MakeBitmap(1, 1);
  SetPixel(pixel, 0, 0, true);
  EXPECT_TRUE(TraceBitmap(pixel, TraceOptions{}, 1).outlines.empty()) << "a speckle";
  TraceOptions keep;
  keep.turdsize = 0;
  const Tracing one = TraceBitmap(pixel, keep, 1);
  ASSERT_EQ(one.outlines.size(), 1u);
  EXPECT_EQ(one.outlines[0].area, 1);
  for (const Point& q : Sample(one.outlines[0].segments, 8)) {
    EXPECT_GE(q.x, -0.01);
    EXPECT_LE(q.x, 1.01);
    EXPECT_GE(q.y, -0.01);
    EXPECT_LE(q.y, 1.01);
  }
}

TEST(Trace, PixelsFarFromEveryEdgeComeOutSolid) {
  // A bar over a leg eight pixels wide that steps out by one pixel halfway
  // down. The inner corner turns from the bar's long underside into the
  // leg's short first side and bends gently enough to be a curve; fitted to
  // its steps, the curve's controls went up to 4/3 of the way, the first
  // one 31 pixels past the vertex along the underside, and the curve cut a
  // white needle two and a half pixels deep into the leg. Each row's
  // next-to-last pixel repeats until the bar is 197 pixels long; shorter,
  // the needle stays within two pixels of the leg's side.
  std::vector<std::string> barOverLeg = {
      "................", "...############.", "...############.", "...############.",
      "...############.", "...############.", "...########.....", "...########.....",
      "...########.....", "...########.....", "...#########....", "...#########....",
      "...#########....", "...#########....", "................",
  };
  for (std::string& row : barOverLeg) row.insert(row.size() - 1, 185, row[row.size() - 2]);
  auto mirrored = barOverLeg, upsideDown = barOverLeg, inverted = barOverLeg;
  for (std::string& row : mirrored) std::reverse(row.begin(), row.end());
  std::reverse(upsideDown.begin(), upsideDown.end());
  for (std::string& row : inverted)
    for (char& c : row) c = c == '#' ? '.' : '#';
  struct Case {
    const char* name;
    const std::vector<std::string>* rows;
  };
  // Inverted, the bar and leg are a hole and the curve spikes into it.
  for (const Case& c : {Case{"as drawn", &barOverLeg}, Case{"mirrored", &mirrored},
                        Case{"upside down", &upsideDown}, Case{"inverted", &inverted}}) {
    SCOPED_TRACE(c.name);
    const Bitmap b = geometry_test::FromRows(*c.rows);
    ASSERT_EQ(b.width, 201);
    const Tracing t = TraceBitmap(b, TraceOptions{}, 1);
    for (const solid_test::UnsolidPixel& q :
         solid_test::FindUnsolidPixels(b, RenderCoverage(t, 1.0)))
      ADD_FAILURE() << "pixel " << q.x << "," << q.y << " has coverage " << q.coverage;
  }
}

TEST(Trace, ThreadCountDoesNotChangeTheResult) {
  const Bitmap b = geometry_test::Noise(300, 200, 9, 0.45);
  const Tracing one = TraceBitmap(b, TraceOptions{}, 1);
  const Tracing many = TraceBitmap(b, TraceOptions{}, 7);
  ASSERT_EQ(one.outlines.size(), many.outlines.size());
  ASSERT_GT(one.outlines.size(), 100u);
  for (std::size_t i = 0; i < one.outlines.size(); ++i) {
    const Outline &a = one.outlines[i], &z = many.outlines[i];
    ASSERT_EQ(a.segments.size(), z.segments.size());
    EXPECT_EQ(a.parent, z.parent);
    for (std::size_t k = 0; k < a.segments.size(); ++k) {
      EXPECT_EQ(a.segments[k].kind, z.segments[k].kind);
      EXPECT_EQ(a.segments[k].c1.x, z.segments[k].c1.x);
      EXPECT_EQ(a.segments[k].c2.y, z.segments[k].c2.y);
      EXPECT_EQ(a.segments[k].end.x, z.segments[k].end.x);
    }
  }
}

}  // namespace
