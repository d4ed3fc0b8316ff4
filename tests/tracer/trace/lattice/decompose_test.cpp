/*
 * Exercises Decompose, which splits a bitmap into closed lattice paths, sign 1 for outer borders
 * and -1 for holes, each linked to its parent by index. Decompose erases the bitmap it is given,
 * so the tests pass a working copy or save the original first, and the later checks read the
 * untouched pixels. ExpectWellFormed covers the properties that hold for any picture, while the
 * tests add exact counts, areas and parents for small drawings. For noise, where the paths aren't
 * known in advance, pixel counts and a brute-force search give the expected values.
 */
#include "trace/lattice/decompose.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "trace/geometry_fixtures.h"

namespace {

using geometry_test::CountForeground;
using geometry_test::DoubleArea;
using geometry_test::FillRect;
using geometry_test::FromRows;
using geometry_test::Winding;

// Tests whole words rather than pixels, so a stray bit in any padding would fail it too. With no
// words at all, all_of returns true.
bool IsEmpty(const Bitmap& b) {
  return std::all_of(b.words.begin(), b.words.end(), [](std::uint64_t w) { return w == 0; });
}

// Properties every decomposition must have, whatever the picture.
void ExpectWellFormed(const Bitmap& original, const Decomposition& d) {
  for (std::size_t i = 0; i < d.paths.size(); ++i) {
    const LatticePath& path = d.paths[i];
    SCOPED_TRACE("path " + std::to_string(i));
    // Four unit steps round a single pixel make the shortest closed path. A failed ASSERT leaves
    // this helper, but the calling test goes on.
    ASSERT_GE(path.length, 4);
    const LatticePoint* p = d.points.data() + path.first;
    for (int k = 0; k < path.length; ++k) {
      const LatticePoint& a = p[k];
      // The modulo leads from the last point back to the first, so the closing step is checked as
      // well.
      const LatticePoint& b = p[(k + 1) % path.length];
      ASSERT_EQ(std::abs(a.x - b.x) + std::abs(a.y - b.y), 1) << "unit steps only";
    }
    // DoubleArea is signed by direction while area is not: a hole of 4 pixels must give -8, so
    // holes run the opposite way round from outer borders.
    EXPECT_EQ(DoubleArea(d, path), 2 * path.sign * path.area) << "orientation and area agree";
    // The start is the top-left corner of a pixel of the path's own colour.
    EXPECT_EQ(GetPixel(original, p[0].x, p[0].y), path.sign > 0);
    // With the parent below i, or -1 for none, the links can't form a cycle and the index used
    // below stays in range.
    ASSERT_LT(path.parent, static_cast<int>(i)) << "parents come first";
    if (path.parent >= 0) {
      const LatticePath& parent = d.paths[path.parent];
      EXPECT_EQ(parent.sign, -path.sign);
      // Adding 0.5 moves from the lattice corner to the pixel's centre, which no lattice path
      // passes through, so the winding number there is well defined.
      EXPECT_NE(Winding(d, parent, p[0].x + 0.5, p[0].y + 0.5), 0) << "inside its parent";
    }
  }
}

TEST(Decompose, RectangleWithTwoHolesGivesOuterAndTwoHolesInside) {
  Bitmap b = FromRows({
      "............",
      ".##########.",
      ".#..######..",
      ".#..###.###.",
      ".##########.",
      "............",
  });
  const Bitmap original = b;
  const Decomposition d = Decompose(b, 0, TurnPolicy::Minority, 1);
  ASSERT_EQ(d.paths.size(), 3u);
  EXPECT_EQ(d.paths[0].sign, 1);
  EXPECT_EQ(d.paths[0].parent, -1);
  // A path's area counts everything it encloses: the holes of 4 and 1 pixels are not subtracted
  // from the 39.
  EXPECT_EQ(d.paths[0].area, 40 - 1);  // the notch at the right of row 2 is outside
  for (int k : {1, 2}) {
    EXPECT_EQ(d.paths[k].sign, -1);
    EXPECT_EQ(d.paths[k].parent, 0);
  }
  EXPECT_EQ(d.paths[1].area, 4);
  EXPECT_EQ(d.paths[2].area, 1);
  // All paths share one points array, and first is the offset at which this path's points begin.
  const LatticePoint start = d.points[d.paths[0].first];
  EXPECT_EQ(start.x, 1);
  EXPECT_EQ(start.y, 1);
  ExpectWellFormed(original, d);
  EXPECT_TRUE(IsEmpty(b)) << "every shape is inverted away";
}

TEST(Decompose, NestedShapesAlternateSignsAndPointAtTheNearestEnclosure) {
  // A ring holding an island with its own hole, and a separate block.
  Bitmap b = MakeBitmap(30, 20);
  FillRect(b, 1, 1, 17, 17);
  FillRect(b, 3, 3, 15, 15, false);
  FillRect(b, 5, 5, 13, 13);
  FillRect(b, 7, 7, 11, 11, false);
  FillRect(b, 20, 2, 28, 6);
  const Bitmap original = b;
  const Decomposition d = Decompose(b, 0, TurnPolicy::Minority, 2);
  ASSERT_EQ(d.paths.size(), 5u);
  // The parent is an index into the same list: the island at index 3 lies in hole 2, which lies in
  // ring 0. Areas are filled extents, so the ring has 16 * 16 = 256 although its hole takes 144 of
  // that.
  struct Expect {
    int sign, parent;
    std::int64_t area;
  };
  // Reading order of the starts: ring (1,1), block (20,2), hole (3,3), island, inner hole.
  const Expect expected[] = {{1, -1, 256}, {1, -1, 32}, {-1, 0, 144}, {1, 2, 64}, {-1, 3, 16}};
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(d.paths[k].sign, expected[k].sign);
    EXPECT_EQ(d.paths[k].parent, expected[k].parent);
    EXPECT_EQ(d.paths[k].area, expected[k].area);
  }
  ExpectWellFormed(original, d);
}

TEST(Decompose, PathsUpToTurdsizeAreDroppedButStillErased) {
  // Speckles of 1, 2 and 3 pixels outside; holes of 1, 2 and 3 pixels in a block.
  Bitmap b = FromRows({
      "#..##..###..............",
      "........................",
      "...##################...",
      "...#.##..##...########..",
      "...##################...",
      "........................",
  });
  struct Case {
    int turdsize;
    int paths;
  };
  // A path goes when its area is at most turdsize. At 1 the single-pixel speckle and hole vanish,
  // leaving 5 of 7; at 3 just the block's outer border remains, and 100 exceeds that too.
  for (const Case c : {Case{0, 7}, Case{1, 5}, Case{2, 3}, Case{3, 1}, Case{100, 0}}) {
    SCOPED_TRACE(c.turdsize);
    Bitmap work = b;
    const Decomposition d = Decompose(work, c.turdsize, TurnPolicy::Minority, 1);
    EXPECT_EQ(static_cast<int>(d.paths.size()), c.paths);
    for (const LatticePath& path : d.paths) EXPECT_GT(path.area, c.turdsize);
    EXPECT_TRUE(IsEmpty(work));
    ExpectWellFormed(b, d);
  }
}

TEST(Decompose, TurnPoliciesDecideWhichColourConnectsAcrossCorners) {
  Bitmap checker = MakeBitmap(8, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      if ((x + y) % 2 == 0) SetPixel(checker, x, y, true);
  // Two black pixels meeting at a corner in white, and two white ones in black.
  const Bitmap blackPair = FromRows({"......", "..#...", "...#..", "......"});
  // Black is the scarcer colour in blackPair, so Minority joins its two pixels into one path and
  // Majority splits them. Here white is scarcer, so Minority gives the block plus one joined hole,
  // and Majority the block plus two.
  const Bitmap whitePair = FromRows({"######", "##.###", "###.##", "######"});
  struct Case {
    const char* name;
    const Bitmap* bitmap;
    TurnPolicy policy;
    int paths;
  };
  // The inner 6 by 6 of the checkerboard holds 36 / 2 = 18 white pixels, each a hole once black
  // joins at corners, while those on the rim stay open to the outside. Joining white instead
  // leaves the 64 / 2 = 32 black pixels as separate paths.
  const Case cases[] = {
      // Black joined: one shape, and every white pixel not on the border a hole.
      {"checker black", &checker, TurnPolicy::Black, 1 + 18},
      {"checker white", &checker, TurnPolicy::White, 32},
      {"black pair minority", &blackPair, TurnPolicy::Minority, 1},
      {"black pair majority", &blackPair, TurnPolicy::Majority, 2},
      {"black pair left", &blackPair, TurnPolicy::Left, 1},
      {"black pair right", &blackPair, TurnPolicy::Right, 2},
      {"black pair white", &blackPair, TurnPolicy::White, 2},
      {"white pair minority", &whitePair, TurnPolicy::Minority, 2},
      {"white pair majority", &whitePair, TurnPolicy::Majority, 3},
      {"white pair black", &whitePair, TurnPolicy::Black, 3},
      {"white pair white", &whitePair, TurnPolicy::White, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bitmap work = *c.bitmap;
    const Decomposition d = Decompose(work, 0, c.policy, 1);
    EXPECT_EQ(static_cast<int>(d.paths.size()), c.paths);
    ExpectWellFormed(*c.bitmap, d);
  }
  // Whatever connects, filling the paths gives back exactly the black pixels.
  for (TurnPolicy policy : {TurnPolicy::Minority, TurnPolicy::Majority, TurnPolicy::Black,
                            TurnPolicy::White, TurnPolicy::Left, TurnPolicy::Right}) {
    Bitmap work = checker;
    const Decomposition d = Decompose(work, 0, policy, 1);
    std::int64_t net = 0;
    // Under Black one outer path encloses 50 pixels and the 18 holes take 18 off; under White 32
    // paths of area 1 reach the same 32.
    for (const LatticePath& path : d.paths) net += path.sign * path.area;
    EXPECT_EQ(net, 32) << static_cast<int>(policy);
  }
}

TEST(Decompose, EmptyFullSinglePixelAndBorderTouchingPictures) {
  struct Case {
    const char* name;
    Bitmap bitmap;
    int paths;
    std::int64_t area;  // of the first path
  };
  Bitmap full = MakeBitmap(70, 3);
  FillRect(full, 0, 0, 70, 3);
  Bitmap pixel = MakeBitmap(1, 1);
  SetPixel(pixel, 0, 0, true);
  // Crosses a word boundary and touches the right and bottom borders.
  Bitmap border = MakeBitmap(130, 9);
  // The block is 70 by 5, so its path keeps area 350 even after the next line cuts a hole into it.
  FillRect(border, 60, 4, 130, 9);
  FillRect(border, 63, 6, 129, 7, false);
  const Case cases[] = {
      {"empty", MakeBitmap(40, 7), 0, 0},
      {"nothing at all", MakeBitmap(0, 0), 0, 0},
      {"full", full, 1, 210},
      {"one pixel", pixel, 1, 1},
      {"border", border, 2, 350},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bitmap work = c.bitmap;
    const Decomposition d = Decompose(work, 0, TurnPolicy::Minority, 3);
    ASSERT_EQ(static_cast<int>(d.paths.size()), c.paths);
    // The empty pictures have no first path to read.
    if (c.paths > 0) {
      EXPECT_EQ(d.paths[0].area, c.area);
    }
    EXPECT_TRUE(IsEmpty(work));
    ExpectWellFormed(c.bitmap, d);
  }
}

TEST(Decompose, NoisePicturesDecomposeConsistently) {
  struct Case {
    int width, height;
    unsigned seed;
    double density;
  };
  for (const Case c : {Case{67, 41, 1, 0.5}, Case{200, 90, 2, 0.35}, Case{129, 64, 3, 0.65}}) {
    SCOPED_TRACE(c.seed);
    const Bitmap original = geometry_test::Noise(c.width, c.height, c.seed, c.density);
    Bitmap work = original;
    const Decomposition d = Decompose(work, 0, TurnPolicy::Minority, 4);
    std::int64_t net = 0;
    for (const LatticePath& path : d.paths) net += path.sign * path.area;
    // Outer areas add and hole areas subtract, so a black pixel nets 1 and a white one 0, however
    // deeply nested. This needs turdsize 0, since dropped speckles would be missing from the sum.
    EXPECT_EQ(net, CountForeground(original));
    EXPECT_TRUE(IsEmpty(work));
    ExpectWellFormed(original, d);
  }
}

TEST(Decompose, ParentIsTheInnermostEnclosingPath) {
  const Bitmap original = geometry_test::Noise(48, 36, 7, 0.55);
  Bitmap work = original;
  const Decomposition d = Decompose(work, 0, TurnPolicy::Minority, 1);
  for (std::size_t i = 0; i < d.paths.size(); ++i) {
    const LatticePoint s = d.points[d.paths[i].first];
    // The enclosing paths of the start pixel, by winding; the parent must be
    // the one enclosing the least area.
    int innermost = -1;
    for (std::size_t k = 0; k < d.paths.size(); ++k) {
      // A path winds round its own start pixel, so it is skipped. The test is for non-zero winding
      // because holes run the other way and wind with the opposite sign.
      if (k == i || Winding(d, d.paths[k], s.x + 0.5, s.y + 0.5) == 0) continue;
      // Enclosing paths lie inside one another, so the least area marks the innermost. If none is
      // found, -1 equals the parent value of a top-level path.
      if (innermost < 0 || d.paths[k].area < d.paths[innermost].area)
        innermost = static_cast<int>(k);
    }
    EXPECT_EQ(d.paths[i].parent, innermost) << "path " << i;
  }
}

}  // namespace
