// The greys' stages read each edge's levels and pixels from near it: a
// change far off in the picture moves nothing there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "render/render.h"
#include "render/render_shapes.h"
#include "trace/grey/beside_pixels.h"
#include "trace/grey/levels.h"
#include "trace/grey/step_points.h"
#include "trace/lattice/decompose.h"

namespace {

// Lumas cut at `threshold`: foreground below it (above when inverted).
struct Lumas {
  int width = 0, height = 0;
  std::vector<std::uint8_t> luma;
  double threshold = 127.5;
  bool invert = false;

  GreyLevels Greys() const { return {luma.data(), width, height, threshold, invert}; }
  void Fill(int x0, int y0, int x1, int y1, int value) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        luma[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint8_t>(value);
  }
  Bitmap Thresholded() const {
    Bitmap b = MakeBitmap(width, height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if ((luma[static_cast<std::size_t>(y) * width + x] < threshold) != invert)
          SetPixel(b, x, y, true);
    return b;
  }
};

Lumas Plain(int width, int height, int value) {
  Lumas l;
  l.width = width;
  l.height = height;
  l.luma.assign(static_cast<std::size_t>(width) * height, static_cast<std::uint8_t>(value));
  return l;
}

// Shapes drawn as exact coverage, ink on paper.
Lumas Drawn(const Tracing& shape, double ink, double paper) {
  Lumas l = Plain(shape.width, shape.height, 0);
  const std::vector<float> cover = RenderCoverage(shape, 1);
  for (std::size_t i = 0; i < cover.size(); ++i)
    l.luma[i] = static_cast<std::uint8_t>(std::lround(paper + (ink - paper) * cover[i]));
  return l;
}

// The step points of the picture's path whose first point lies left of
// `left`, its levels read from the picture's own map.
StepPoints StepsOfPathLeftOf(const Lumas& l, int left) {
  Bitmap b = l.Thresholded();
  const Decomposition d = Decompose(b, 0, TurnPolicy::Minority, 1);
  const LevelMap map = LocalLevels(l.Greys(), 1);
  GreyLevels greys = l.Greys();
  greys.map = &map;
  StepPoints steps;
  for (const LatticePath& path : d.paths) {
    const LatticePoint* p = d.points.data() + path.first;
    if (p[0].x >= left) continue;
    OffsetScratch scratch;
    EXPECT_TRUE(PlaceStepPoints(p, path.length, greys, scratch, steps));
    return steps;
  }
  ADD_FAILURE() << "no path left of " << left;
  return steps;
}

TEST(LocalLevels, OneInkOnOnePaperGivesTheirLevelsEverywhereExactly) {
  // Stripes four pixels wide: every cell holds pixels wholly of each side.
  // A median's level is the middle of its whole luma level, as the
  // picture's median was before the levels were read locally.
  const struct {
    const char* what;
    int ink, paper;
    double threshold;
    bool invert;
    float inkDepth, paperDepth;
  } cases[] = {
      {"dark ink on light paper", 40, 220, 127.5, false, 87.5f, -92.5f},
      {"light ink on dark paper, inverted", 230, 20, 125, true, 105.5f, -105.5f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Lumas l = Plain(64, 37, c.paper);
    l.threshold = c.threshold;
    l.invert = c.invert;
    for (int x = 0; x < l.width; x += 8) l.Fill(x, 0, std::min(x + 4, l.width), l.height, c.ink);
    const LevelMap map = LocalLevels(l.Greys(), 2);
    int wrong = 0;
    for (double y = 0; y <= l.height; y += 0.3)
      for (double x = 0; x <= l.width; x += 0.3) {
        const InkAndPaper at = LevelsAt(map, x, y);
        wrong += at.ink != c.inkDepth || at.paper != c.paperDepth;
      }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(LocalLevels, AChangeFarOffLeavesAStepsLevelsAlone) {
  // Strokes too thin to hold their own ink take it from round them; a grey
  // block's ink far off in the picture, or the ink of the same stroke's
  // thick end far along it, must not move them. Near, the same change must
  // (else the far one would say nothing), though no pixel the steps read
  // themselves changes.
  const Lumas bar =
      Drawn(render_shapes::Picture(
                120, 48, {render_shapes::Polygon(render_shapes::Rect(11.3, 8, 12.7, 40))}),
            30, 200);
  const Lumas stroke = Drawn(render_shapes::Picture(40, 200,
                                                    {render_shapes::Polygon({{10.3, 4},
                                                                             {11.7, 4},
                                                                             {11.7, 180},
                                                                             {20, 180},
                                                                             {20, 194},
                                                                             {6, 194},
                                                                             {6, 180},
                                                                             {10.3, 180}})}),
                             30, 200);
  const struct {
    const char* what;
    const Lumas& picture;
    int x0, y0, x1, y1, value;  // the block changed
    double kept;                // steps whose points lie farther from it keep them
    bool near;                  // whether some step lies nearer, and moves
  } changes[] = {
      {"a grey block far off", bar, 80, 16, 96, 32, 96, 24, false},
      {"a grey block near", bar, 16, 16, 32, 32, 96, 24, true},
      {"the stroke's thick end greyer", stroke, 6, 180, 20, 194, 90, 40, true},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    Lumas changed = c.picture;
    changed.Fill(c.x0, c.y0, c.x1, c.y1, c.value);
    const StepPoints before = StepsOfPathLeftOf(c.picture, 14);
    const StepPoints after = StepsOfPathLeftOf(changed, 14);
    ASSERT_EQ(before.at.size(), after.at.size());
    bool moved = false;
    for (std::size_t k = 0; k < before.at.size(); ++k) {
      const Point q = before.at[k];
      const double off = std::hypot(std::max({c.x0 - q.x, q.x - c.x1, 0.0}),
                                    std::max({c.y0 - q.y, q.y - c.y1, 0.0}));
      if (off > c.kept) {
        EXPECT_EQ(q.x, after.at[k].x) << q.x << ", " << q.y;
        EXPECT_EQ(q.y, after.at[k].y) << q.x << ", " << q.y;
      } else {
        moved = moved || q.x != after.at[k].x || q.y != after.at[k].y;
      }
    }
    EXPECT_EQ(moved, c.near);
  }
}

TEST(LocalLevels, LevelsBlendWithoutAJumpFromCellToCell) {
  // Ink of two depths meeting in the middle, across the columns and across
  // the rows: each half keeps its own level away from the meeting, and
  // between the cells' centres the level runs on without a step.
  const float deep = 87.5f, shallow = 17.5f;  // lumas 40 and 110
  for (const bool across : {true, false}) {
    SCOPED_TRACE(across ? "halves side by side" : "halves one above the other");
    Lumas l = Plain(across ? 64 : 32, across ? 32 : 64, 110);
    l.Fill(0, 0, 32, 32, 40);  // the left half, or the top one
    const LevelMap map = LocalLevels(l.Greys(), 1);
    auto at = [&](double t) { return across ? LevelsAt(map, t, 16) : LevelsAt(map, 16, t); };
    EXPECT_EQ(at(2).ink, deep);
    EXPECT_EQ(at(20).ink, deep);
    EXPECT_EQ(at(44).ink, shallow);
    EXPECT_EQ(at(62).ink, shallow);
    // The paper, unseen, is the ink mirrored.
    EXPECT_EQ(at(2).paper, -deep);
    const double step = 1.0 / 64;
    double steepest = 0;
    for (double t = 0; t + step <= 64; t += step)
      steepest = std::max(steepest, std::fabs(at(t + step).ink - at(t).ink) / step);
    EXPECT_LE(steepest, (deep - shallow) / kLevelCell + 1e-3);
    EXPECT_GT(steepest, 0);
  }
}

TEST(BesidePixels, APixelSeenFromSeveralStepsCountsAsMuchInAnyOrder) {
  // A pixel beside several steps takes one cover of theirs, which must not
  // hang on the order the sort leaves them in: that order depends on every
  // other pixel of the path, however far.
  std::mt19937 random(11);
  std::uniform_real_distribution<float> unit(0, 1);
  std::vector<BesidePixel> pixels;
  for (int i = 0; i < 80; ++i) {
    const bool foreground = i % 2 == 0;
    const std::uint64_t key = (static_cast<std::uint64_t>(foreground) << 63) | PixelKey(i % 9, i);
    for (int seen = 0; seen <= i % 3; ++seen)
      pixels.push_back({key, foreground ? 0.5f + 0.5f * unit(random) : 0.5f * unit(random), 1.0f,
                        static_cast<std::uint8_t>(seen), static_cast<std::int32_t>(pixels.size())});
  }
  std::vector<double> firstAt(pixels.size(), 0.0);
  std::vector<BesidePixel> first = pixels;
  const double ink = InkOfBesidePixels(first, firstAt.data());
  for (int round = 0; round < 6; ++round) {
    std::shuffle(pixels.begin(), pixels.end(), random);
    std::vector<BesidePixel> shuffled = pixels;
    std::vector<double> inkAt(pixels.size(), 0.0);
    EXPECT_EQ(InkOfBesidePixels(shuffled, inkAt.data()), ink);
    EXPECT_EQ(inkAt, firstAt);
  }
}

}  // namespace
