#include "trace/grey/faint_strokes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "render/render.h"
#include "render/render_shapes.h"
#include "trace/grey/grey_stages.h"
#include "trace/trace.h"

namespace {

using grey_test::Draw;
using grey_test::GreyPicture;
using render_shapes::Picture;

Tracing TraceGrey(const GreyPicture& g) {
  const GreyLevels levels = g.Levels();
  Tracing t = TraceBitmap(g.Thresholded(), TraceOptions{}, 1, &levels);
  t.width = g.width;
  t.height = g.height;
  return t;
}

// The ink of columns [x0, x1) in row y of a tracing drawn at scale 1, and
// its centre.
struct RowInk {
  double ink = 0, centre = 0;
};
RowInk InkOfRow(const std::vector<float>& cover, int width, int y, int x0, int x1) {
  RowInk r;
  double moment = 0;
  for (int x = x0; x < x1; ++x) {
    const double c = cover[static_cast<std::size_t>(y) * width + x];
    r.ink += c;
    moment += c * (x + 0.5);
  }
  if (r.ink > 0) r.centre = moment / r.ink;
  return r;
}

long Added(const GreyPicture& g) {
  Bitmap b = g.Thresholded();
  const Bitmap before = b;
  FaintStrokeScratch scratch;
  const long added = AddFaintStrokes(g.Levels(), b, scratch);
  long changed = 0;
  for (std::size_t i = 0; i < b.words.size(); ++i)
    changed += std::popcount(b.words[i] ^ before.words[i]);
  EXPECT_EQ(added, changed);
  return added;
}

TEST(FaintStrokes, AHairlineNoPixelOfWhichReachesTheThresholdIsTracedAtItsWidth) {
  // Vertical hairlines, alone and from a thick bar's side, anywhere across
  // their pixels: each row of the middle is traced with the hairline's ink
  // (its width) in the pixels it lies in.
  const struct {
    double width, left;
    bool fromBar;
  } cases[] = {
      {0.3, 9.0, false}, {0.3, 9.35, false}, {0.3, 9.7, false},  {0.4, 9.1, false},
      {0.4, 9.3, false}, {0.4, 9.6, false},  {0.45, 9.5, false}, {0.5, 9.25, false},
      {0.3, 9.2, true},  {0.35, 9.65, true}, {0.45, 9.4, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "width " << c.width << " at " << c.left << (c.fromBar ? " from a bar" : ""));
    std::vector<Outline> outlines{
        render_shapes::Polygon(render_shapes::Rect(c.left, 3.2, c.left + c.width, 24.6))};
    if (c.fromBar)
      outlines.push_back(render_shapes::Polygon(render_shapes::Rect(3.1, 24.6, 16.4, 28.3)));
    const GreyPicture g = Draw(Picture(20, 32, outlines));
    const Bitmap thresholded = g.Thresholded();
    for (int y = 5; y < 22; ++y)
      for (int x = 7; x < 13; ++x) ASSERT_FALSE(GetPixel(thresholded, x, y));
    const Tracing t = TraceGrey(g);
    const std::vector<float> cover = RenderCoverage(t, 1);
    for (int y = 6; y < 21; ++y) {
      const RowInk r = InkOfRow(cover, g.width, y, 6, 14);
      EXPECT_NEAR(r.ink, c.width, 0.06) << "row " << y;
      // Where within its column a line lies the column cannot say.
      EXPECT_NEAR(r.centre, c.left + 0.5 * c.width, 0.5 - 0.5 * c.width + 0.02) << "row " << y;
    }
  }
}

TEST(FaintStrokes, NoiseAtTheThresholdAndAFaintSpeckAddNothing) {
  // Noise of up to 16 levels either side of the threshold, over the whole
  // picture and beside a stroke that reaches it.
  std::mt19937 random(11);
  std::uniform_int_distribution<int> noise(-16, 16);
  GreyPicture flat;
  flat.width = 40, flat.height = 30;
  for (int i = 0; i < flat.width * flat.height; ++i)
    flat.luma.push_back(static_cast<std::uint8_t>(128 + noise(random)));
  EXPECT_EQ(Added(flat), 0);
  GreyPicture beside =
      Draw(Picture(40, 30, {render_shapes::Polygon(render_shapes::Rect(4.3, 3.1, 9.8, 26.7))}));
  for (int y = 0; y < 30; ++y)
    for (int x = 12; x < 40; ++x)
      beside.luma[static_cast<std::size_t>(y) * 40 + x] =
          static_cast<std::uint8_t>(128 + noise(random));
  EXPECT_EQ(Added(beside), 0);
  // Faint specks, a dot under half a pixel and a dash two pixels long, at
  // places across their pixels.
  for (double at : {0.0, 0.3, 0.5, 0.8}) {
    SCOPED_TRACE(testing::Message() << "at " << at);
    EXPECT_EQ(Added(Draw(Picture(16, 16, {render_shapes::Disc(8 + at, 8.5, 0.36)}))), 0);
    EXPECT_EQ(Added(Draw(Picture(
                  16, 16, {render_shapes::Polygon(render_shapes::Rect(7 + at, 7, 7.4 + at, 9))}))),
              0);
  }
}

}  // namespace
