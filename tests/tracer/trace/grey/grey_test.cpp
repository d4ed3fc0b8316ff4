#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "render/render.h"
#include "render/render_shapes.h"
#include "solid_pixels.h"
#include "trace/geometry_fixtures.h"
#include "trace/grey/grey_stages.h"
#include "trace/grey/ink_match.h"
#include "trace/grey/pixel_covers.h"
#include "trace/grey/round_corners.h"
#include "trace/grey/step_points.h"
#include "trace/lattice/decompose.h"
#include "trace/trace.h"

namespace {

using render_shapes::Picture;

using grey_test::Draw;
using grey_test::GreyPicture;

Tracing Trace(const GreyPicture& g, bool greys, TraceOptions options = {}) {
  const GreyLevels levels = g.Levels();
  Tracing t = TraceBitmap(g.Thresholded(), options, 1, greys ? &levels : nullptr);
  t.width = g.width;
  t.height = g.height;
  return t;
}

// The sharp corners an outline was traced with.
std::vector<Point> CornersOf(const Outline& outline) {
  std::vector<Point> corners;
  for (const Segment& seg : outline.segments)
    if (seg.kind == SegmentKind::Corner) corners.push_back(seg.c2);
  return corners;
}

// Each true corner has a traced one within `most`.
void ExpectCornersNear(const std::vector<Point>& truth, const std::vector<Point>& corners,
                       double most) {
  for (const Point& t : truth) {
    double nearest = 1e9;
    for (const Point& q : corners) nearest = std::min(nearest, std::hypot(q.x - t.x, q.y - t.y));
    EXPECT_LT(nearest, most);
  }
}

// Distance from q to the nearest of the lines along a rectangle's sides.
double OffRectSides(Point q, double x0, double y0, double x1, double y1) {
  return std::min(
      {std::fabs(q.x - x0), std::fabs(q.x - x1), std::fabs(q.y - y0), std::fabs(q.y - y1)});
}

// The one path of a picture and its step points.
struct OnePath {
  Decomposition d;
  StepPoints steps;
  bool placed = false;  // whether the greys moved any step

  const LatticePoint* Points() const { return d.points.data() + d.paths[0].first; }
  int Length() const { return d.paths[0].length; }
  // The path's point nearest q.
  std::int32_t Nearest(Point q) const {
    const LatticePoint* p = Points();
    int nearest = 0;
    for (int k = 1; k < Length(); ++k)
      if (std::hypot(p[k].x - q.x, p[k].y - q.y) <
          std::hypot(p[nearest].x - q.x, p[nearest].y - q.y))
        nearest = k;
    return nearest;
  }
};

OnePath OnePathOf(const GreyPicture& g) {
  OnePath path;
  Bitmap b = g.Thresholded();
  path.d = Decompose(b, 0, TurnPolicy::Minority, 1);
  EXPECT_EQ(path.d.paths.size(), 1u);
  OffsetScratch scratch;
  if (!path.d.paths.empty())
    path.placed = PlaceStepPoints(path.Points(), path.Length(), g.Levels(), scratch, path.steps);
  return path;
}

StepPoints StepPointsOf(const GreyPicture& g) { return OnePathOf(g).steps; }

TEST(GreyOffsets, StepPointsLieOnTheEdgeAtAnyContrastAndPolarity) {
  // A rectangle whose sides fall at quarter, third and other fractions of
  // their pixels.
  const double x0 = 3.3, y0 = 2.75, x1 = 14.6, y1 = 9.45;
  const Tracing shape =
      Picture(18, 13, {render_shapes::Polygon(render_shapes::Rect(x0, y0, x1, y1))});
  const struct {
    const char* what;
    double ink, paper;
  } cases[] = {
      {"black on white", 0, 255},
      {"low contrast", 64, 192},
      {"light ink on dark paper, inverted", 230, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const StepPoints points = StepPointsOf(Draw(shape, c.ink, c.paper));
    ASSERT_FALSE(points.at.empty());
    int trusted = 0;
    for (std::size_t k = 0; k < points.at.size(); ++k) {
      if (points.weight[k] == 0) continue;
      ++trusted;
      const Point q = points.at[k];
      const double off = OffRectSides(q, x0, y0, x1, y1);
      // Luma rounded to whole levels moves an edge by a level's worth.
      EXPECT_LT(off, 1.0 / std::fabs(c.ink - c.paper) + 1e-3) << q.x << ", " << q.y;
    }
    EXPECT_GT(trusted, 24);
  }
}

TEST(GreyOffsets, PureBlackAndWhiteMovesNoStepAndTracesAsTheBitmapAlone) {
  const std::vector<Bitmap> pictures = {
      geometry_test::FromRows(
          {"........", ".####...", ".#####..", ".##.##..", ".#####..", "........"}),
      geometry_test::Noise(40, 30, 7),
  };
  for (const Bitmap& b : pictures) {
    GreyPicture g;
    g.width = b.width;
    g.height = b.height;
    for (int y = 0; y < b.height; ++y)
      for (int x = 0; x < b.width; ++x) g.luma.push_back(GetPixel(b, x, y) ? 0 : 255);
    const Tracing grey = Trace(g, true), binary = Trace(g, false);
    ASSERT_EQ(grey.outlines.size(), binary.outlines.size());
    for (std::size_t i = 0; i < grey.outlines.size(); ++i) {
      const auto& a = grey.outlines[i].segments;
      const auto& c = binary.outlines[i].segments;
      ASSERT_EQ(a.size(), c.size());
      for (std::size_t s = 0; s < a.size(); ++s) {
        EXPECT_EQ(a[s].kind, c[s].kind);
        for (const auto& [p, q] :
             {std::pair{a[s].c1, c[s].c1}, {a[s].c2, c[s].c2}, {a[s].end, c[s].end}}) {
          EXPECT_EQ(p.x, q.x);
          EXPECT_EQ(p.y, q.y);
        }
      }
    }
  }
}

TEST(GreyOffsets, ALineThinnerThanAPixelKeepsItsWidth) {
  // A vertical bar 0.6 pixels wide inside one column: each side gives half
  // the column's missing cover, and the ink comes from no pixel of the bar.
  const Tracing shape =
      Picture(9, 14, {render_shapes::Polygon(render_shapes::Rect(4.1, 2, 4.7, 12))});
  const StepPoints points = StepPointsOf(Draw(shape));
  double left = 0, right = 0;
  int lefts = 0, rights = 0;
  for (std::size_t k = 0; k < points.at.size(); ++k) {
    const Point q = points.at[k];
    if (points.weight[k] == 0 || q.y < 4 || q.y > 10) continue;
    (q.x < 4.4 ? left : right) += q.x;
    (q.x < 4.4 ? lefts : rights)++;
  }
  ASSERT_GT(lefts, 0);
  ASSERT_GT(rights, 0);
  EXPECT_NEAR(right / rights - left / lefts, 0.6, 0.01);
  // Where in its column the line lies the column cannot say: it is drawn
  // in the middle.
  EXPECT_NEAR(0.5 * (right / rights + left / lefts), 4.5, 0.01);
}

TEST(GreyOffsets, ThinStrokesAndGapsTakeTheirPlaceFromTheirNeighbours) {
  // Strokes and gaps one pixel thick in the bitmap, whose sides the greys
  // place: a neighbour that holds some of the pixel's own side has the edge
  // in it, so the pixel's own shortfall is the other side's. The L's corner
  // pixels are partly covered with all four of their neighbours inked: they
  // must not pass for the ink's full level.
  auto u = [](double x0, double x1) {  // a slot (x0, x1) cut down into a block
    return std::vector<Point>{{2, 2},  {x0, 2}, {x0, 11}, {x1, 11},
                              {x1, 2}, {8, 2},  {8, 13},  {2, 13}};
  };
  const struct {
    const char* what;
    std::vector<Point> outline;
    double left, right;  // the true sides, in the middle rows
    double most;
  } cases[] = {
      {"a stroke spilling left", render_shapes::Rect(3.52, 2, 4.79, 12), 3.52, 4.79, 0.03},
      {"a stroke spilling right", render_shapes::Rect(4.21, 2, 5.48, 12), 4.21, 5.48, 0.03},
      {"a gap spilling right", u(4.45, 5.3), 4.45, 5.3, 0.06},
      {"the stem of an L",
       {{6.35, 3}, {7.62, 3}, {7.62, 13.4}, {16.5, 13.4}, {16.5, 14.67}, {6.35, 14.67}},
       6.35,
       7.62,
       0.03},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const StepPoints points =
        StepPointsOf(Draw(Picture(19, 17, {render_shapes::Polygon(c.outline)})));
    double left = 0, right = 0;
    int lefts = 0, rights = 0;
    for (std::size_t k = 0; k < points.at.size(); ++k) {
      const Point q = points.at[k];
      if (points.weight[k] == 0 || q.y < 5 || q.y > 9) continue;
      if (std::fabs(q.x - c.left) < 0.5) left += q.x, ++lefts;
      if (std::fabs(q.x - c.right) < 0.5) right += q.x, ++rights;
    }
    ASSERT_GT(lefts, 0);
    ASSERT_GT(rights, 0);
    EXPECT_NEAR(left / lefts, c.left, c.most);
    EXPECT_NEAR(right / rights, c.right, c.most);
  }
}

TEST(GreyOffsets, ThePicturesLevelsComeFromPixelsNoEdgeCuts) {
  // Ink hatched by slits too narrow to threshold as paper: the slit pixels
  // have all eight neighbours inked, yet hold 30 % paper, and the sampled
  // columns meet only them. Beside it, noisy flat ink and paper whose
  // levels lie at different depths, so that a level taken as the other
  // side's mirror shows: each half, read in its middle, has its own side's
  // level and the other mirrored.
  const int size = 48;
  GreyPicture hatched;
  hatched.width = hatched.height = size;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const bool ink = x >= 8 && x < 40 && y >= 8 && y < 40;
      hatched.luma.push_back(ink ? (x % 2 == 1 ? 77 : 0) : 255);
    }
  GreyPicture noisy;
  noisy.width = noisy.height = size;
  std::mt19937 random(5);
  std::normal_distribution<double> noise(0, 8);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const double v = (x < size / 2 ? 40 : 200) + noise(random);
      noisy.luma.push_back(static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)));
    }
  const struct {
    const char* what;
    const GreyPicture& picture;
    Point at;
    float ink, paper;  // depths past the threshold of 127.5
  } cases[] = {
      {"ink hatched by narrow slits", hatched, {24, 24}, 127.5f, -127.5f},
      {"noisy grey ink", noisy, {12, 24}, 87.5f, -87.5f},
      {"noisy grey paper", noisy, {36, 24}, 72.5f, -72.5f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const LevelMap map = LocalLevels(c.picture.Levels(), 1);
    const InkAndPaper levels = LevelsAt(map, c.at.x, c.at.y);
    EXPECT_NEAR(levels.ink, c.ink, 3);
    EXPECT_NEAR(levels.paper, c.paper, 3);
  }
}

// Largest distance of the outline, sampled, from `distance`'s zero set.
template <class Distance>
double FarthestOff(const Tracing& t, Distance distance) {
  double most = 0;
  for (const Outline& o : t.outlines) {
    Point start = o.segments.back().end;
    for (const Segment& s : o.segments) {
      for (int i = 0; i < 32; ++i) {
        const double u = i / 32.0;
        const Point q = s.kind == SegmentKind::Bezier
                            ? CubicAt(CubicOf(start, s), u)
                            : (u < 0.5 ? Lerp(start, s.c2, 2 * u) : Lerp(s.c2, s.end, 2 * u - 1));
        most = std::max(most, distance(q));
      }
      start = s.end;
    }
  }
  return most;
}

TEST(GreyTrace, ShapesComeOutWhereTheirEdgesLieWithinThePixels) {
  {
    SCOPED_TRACE("an axis-aligned rectangle: four corners, exact");
    const double x0 = 3.3, y0 = 2.75, x1 = 14.6, y1 = 9.45;
    const Tracing t = Trace(
        Draw(Picture(18, 13, {render_shapes::Polygon(render_shapes::Rect(x0, y0, x1, y1))})), true);
    ASSERT_EQ(t.outlines.size(), 1u);
    int corners = 0;
    for (const Segment& s : t.outlines[0].segments) corners += s.kind == SegmentKind::Corner;
    EXPECT_EQ(corners, 4);
    EXPECT_LT(FarthestOff(t, [&](Point q) { return OffRectSides(q, x0, y0, x1, y1); }), 0.02);
  }
  {
    SCOPED_TRACE("a disc");
    const double cx = 12.3, cy = 11.8, r = 8.4;
    const Tracing t = Trace(Draw(Picture(25, 24, {render_shapes::Disc(cx, cy, r)})), true);
    EXPECT_LT(
        FarthestOff(t, [&](Point q) { return std::fabs(std::hypot(q.x - cx, q.y - cy) - r); }),
        0.1);
  }
  {
    SCOPED_TRACE("a square turned 20 degrees keeps its corners");
    const double c = std::cos(0.349), s = std::sin(0.349);
    std::vector<Point> square;
    for (const auto& [u, v] : {std::pair{-6.0, -6.0}, {6.0, -6.0}, {6.0, 6.0}, {-6.0, 6.0}})
      square.push_back({12.3 + c * u - s * v, 11.8 + s * u + c * v});
    const Tracing t = Trace(Draw(Picture(24, 24, {render_shapes::Polygon(square)})), true);
    ASSERT_EQ(t.outlines.size(), 1u);
    const std::vector<Point> corners = CornersOf(t.outlines[0]);
    ASSERT_EQ(corners.size(), 4u);
    ExpectCornersNear(square, corners, 0.05);
  }
  {
    SCOPED_TRACE("a leaning stroke cut along the rows keeps its level ends");
    const std::vector<Point> stroke{{5.1, 3.24}, {7.7, 3.24}, {12.5, 15.24}, {9.9, 15.24}};
    const Tracing t = Trace(Draw(Picture(18, 19, {render_shapes::Polygon(stroke)})), true);
    ASSERT_EQ(t.outlines.size(), 1u);
    ExpectCornersNear(stroke, CornersOf(t.outlines[0]), 0.15);
  }
  {
    SCOPED_TRACE("a thin bar keeps its width along its length, ends cut square");
    const double c = std::cos(0.41), s = std::sin(0.41), half = 0.75;
    std::vector<Point> bar;
    for (const auto& [u, v] : {std::pair{-8.0, -half}, {8.0, -half}, {8.0, half}, {-8.0, half}})
      bar.push_back({12.2 + c * u - s * v, 9.7 + s * u + c * v});
    const Tracing shape = Picture(25, 20, {render_shapes::Polygon(bar)});
    const Tracing t = Trace(Draw(shape), true);
    double area = 0, truth = 0;
    for (float v : RenderCoverage(t, 4)) area += v;
    for (float v : RenderCoverage(shape, 4)) truth += v;
    EXPECT_NEAR(area / truth, 1.0, 0.03);
  }
}

TEST(InkMatch, ThePixelsBesideAPathSayHowMuchInkLiesBeyondIt) {
  // Each path's lattice area and the ink the greys put beyond it make the
  // area of the shape's own edge: every pixel once, and a pixel between two
  // paths shared between them.
  // The gap's pixel is shared as the offsets share it: a little of its ink
  // (under a tenth) goes to the side that holds none, over its 12 rows.
  const struct {
    const char* what;
    std::vector<std::vector<Point>> shapes;
    double most;
  } cases[] = {
      {"a square turned 20 degrees", {render_shapes::RegularPolygon(9.3, 9.1, 5.2, 4, 0.35)}, 0.05},
      {"a stroke one pixel thick in the bitmap", {render_shapes::Rect(6.52, 3, 7.79, 15)}, 0.05},
      {"two bars a thin gap apart",
       {render_shapes::Rect(3.2, 3, 7.45, 15), render_shapes::Rect(8.3, 3, 13.6, 15)},
       0.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Outline> outlines;
    for (const std::vector<Point>& v : c.shapes) outlines.push_back(render_shapes::Polygon(v));
    const GreyPicture g = Draw(Picture(18, 18, outlines));
    Bitmap b = g.Thresholded();
    const Decomposition d = Decompose(b, 0, TurnPolicy::Minority, 1);
    ASSERT_EQ(d.paths.size(), c.shapes.size());
    for (const LatticePath& path : d.paths) {
      const LatticePoint* p = d.points.data() + path.first;
      OffsetScratch offsets;
      StepPoints steps;
      ASSERT_TRUE(PlaceStepPoints(p, path.length, g.Levels(), offsets, steps));
      InkScratch scratch;
      const double ink = static_cast<double>(path.area) * path.sign +
                         InkBeyondLattice(p, path.length, steps, scratch);
      // The shape whose pixels the path runs round.
      double truth = 0;
      for (const std::vector<Point>& v : c.shapes) {
        double x0 = 1e9, x1 = -1e9;
        for (const Point& q : v) x0 = std::min(x0, q.x), x1 = std::max(x1, q.x);
        if (p[0].x >= x0 - 1 && p[0].x <= x1 + 1) truth = render_shapes::SignedArea(v);
      }
      EXPECT_NEAR(ink, truth, c.most);
    }
  }
  {
    SCOPED_TRACE("a ring 1.3 px thick, its two paths counted together");
    const GreyPicture g = Draw(Picture(
        22, 21, {render_shapes::Disc(10.3, 10.2, 5.0), render_shapes::Disc(10.3, 10.2, 3.7, -1)}));
    Bitmap b = g.Thresholded();
    const Decomposition d = Decompose(b, 0, TurnPolicy::Minority, 1);
    ASSERT_EQ(d.paths.size(), 2u);
    std::vector<BesidePixel> pixels;
    double lattice = 0;
    for (const LatticePath& path : d.paths) {
      const LatticePoint* p = d.points.data() + path.first;
      OffsetScratch offsets;
      StepPoints steps;
      ASSERT_TRUE(PlaceStepPoints(p, path.length, g.Levels(), offsets, steps));
      AddBesidePixels(p, path.length, steps, pixels);
      lattice += static_cast<double>(path.area) * path.sign;
    }
    EXPECT_NEAR(lattice + InkOfBesidePixels(pixels), std::numbers::pi * (5.0 * 5.0 - 3.7 * 3.7),
                0.1);
  }
}

TEST(InkMatch, EachCurveMovesTowardsTheInkBesideItsOwnStretch) {
  // A disc's outline with one curve pushed out and another pulled in by
  // about as much: the whole holds its ink still, and only the pixels beside
  // each curve tell them back. A curve moving alone moves its joints half
  // as far as its slope reckons with, so it comes back about a quarter of
  // the way. The curves left alone stay.
  const double cx = 10.3, cy = 10.2, r = 6.1;
  const GreyPicture g = Draw(Picture(21, 21, {render_shapes::Disc(cx, cy, r)}));
  const OnePath path = OnePathOf(g);
  ASSERT_TRUE(path.placed);
  TraceOptions unjoined;
  unjoined.opttolerance = 0;
  std::vector<Segment> segments = Trace(g, true, unjoined).outlines.at(0).segments;
  const int m = static_cast<int>(segments.size());
  std::vector<int> curves;
  for (int t = 0; t < m; ++t)
    if (segments[t].kind == SegmentKind::Bezier) curves.push_back(t);
  ASSERT_GE(curves.size(), 4u);
  // How far the middle of curve t lies outside the circle.
  auto off = [&](const std::vector<Segment>& s, int t) {
    const Point q = CubicAt(CubicOf(s[(t + m - 1) % m].end, s[t]), 0.5);
    return std::hypot(q.x - cx, q.y - cy) - r;
  };
  const int out = curves[0], in = curves[curves.size() / 2];
  std::vector<Segment> pushed = segments;
  for (const auto& [t, by] : {std::pair{out, 0.3}, {in, -0.3}})
    for (Point* q : {&pushed[t].c1, &pushed[t].c2}) {
      const double d = std::hypot(q->x - cx, q->y - cy);
      *q = *q + (by / d) * Point{q->x - cx, q->y - cy};
    }
  std::vector<BesidePixel> pixels;
  AddBesidePixels(path.Points(), path.Length(), path.steps, pixels);
  std::vector<double> inkAt(static_cast<std::size_t>(path.Length()), 0.0);
  InkOfBesidePixels(pixels, inkAt.data());
  std::vector<Segment> matched = pushed;
  InkScratch scratch;
  MatchInkAlong(path.Points(), path.Length(), inkAt.data(), matched, scratch);
  for (int t : {out, in}) {
    SCOPED_TRACE(t == out ? "the curve pushed out" : "the curve pulled in");
    const double before = off(pushed, t) - off(segments, t),
                 after = off(matched, t) - off(segments, t);
    EXPECT_GT(std::fabs(before), 0.15);
    EXPECT_LT(std::fabs(after), 0.85 * std::fabs(before));
    EXPECT_GT(after * before, 0) << "past the circle";
  }
  for (int t : curves) {
    if (t == out || t == in || (t + 1) % m == out || (t + 1) % m == in || (t + m - 1) % m == out ||
        (t + m - 1) % m == in)
      continue;
    EXPECT_NEAR(off(matched, t), off(pushed, t), 0.05) << "curve " << t;
  }
}

TEST(InkMatch, EachCornerMovesTowardsTheInkBesideItsOwnStretch) {
  // A turned square's corner pushed out across the chord between its
  // joints: it comes back by the pixels beside it, the others stay.
  const GreyPicture g = Draw(Picture(
      20, 20, {render_shapes::Polygon(render_shapes::RegularPolygon(9.7, 9.4, 6.3, 4, 0.3))}));
  const OnePath path = OnePathOf(g);
  ASSERT_TRUE(path.placed);
  std::vector<Segment> segments = Trace(g, true).outlines.at(0).segments;
  const int m = static_cast<int>(segments.size());
  std::vector<int> corners;
  for (int t = 0; t < m; ++t)
    if (segments[t].kind == SegmentKind::Corner) corners.push_back(t);
  ASSERT_EQ(corners.size(), 4u);
  const int pushed = corners[1];
  const Point a = segments[(pushed + m - 1) % m].end, b = segments[pushed].end;
  const Point out = Unit(Point{b.y - a.y, a.x - b.x});  // the chord's paper side
  std::vector<Segment> moved = segments;
  moved[pushed].c1 = moved[pushed].c2 = segments[pushed].c2 + 0.3 * out;
  std::vector<BesidePixel> pixels;
  AddBesidePixels(path.Points(), path.Length(), path.steps, pixels);
  std::vector<double> inkAt(static_cast<std::size_t>(path.Length()), 0.0);
  InkOfBesidePixels(pixels, inkAt.data());
  InkScratch scratch;
  MatchInkAlong(path.Points(), path.Length(), inkAt.data(), moved, scratch);
  for (int t : corners) {
    const double off = Dot(moved[t].c2 - segments[t].c2, out);
    if (t == pushed)
      EXPECT_LT(off, 0.2);
    else
      EXPECT_LT(std::hypot(moved[t].c2.x - segments[t].c2.x, moved[t].c2.y - segments[t].c2.y),
                0.05)
          << "corner " << t;
  }
  EXPECT_GT(Dot(moved[pushed].c2 - segments[pushed].c2, out), 0) << "past where it was traced";
}

TEST(GreyTrace, TracedInkFollowsTheGreysAsAShapeMoves) {
  // Shapes moved an eighth of a pixel at a time: the ink each traces stays
  // near what the greys hold, so that it does not breathe from frame to
  // frame. The curves take most of the way there; corners and straight
  // edges stay where their fits put them. A ring's two outlines move as one.
  const double cosine = std::cos(0.45), sine = std::sin(0.45);
  std::vector<Point> bar;
  for (const auto& [u, v] : {std::pair{-6.0, -0.65}, {6.0, -0.65}, {6.0, 0.65}, {-6.0, 0.65}})
    bar.push_back({10.2 + cosine * u - sine * v, 10.4 + sine * u + cosine * v});
  const struct {
    const char* what;
    std::vector<Outline> outlines;
    double most;  // px^2
  } cases[] = {
      {"a disc", {render_shapes::Disc(10.3, 10.2, 4.4)}, 0.22},
      {"a leaning bar 1.3 px thick", {render_shapes::Polygon(bar)}, 0.3},
      {"a ring 1.3 px thick",
       {render_shapes::Disc(10.3, 10.2, 5.0), render_shapes::Disc(10.3, 10.2, 3.7, -1)},
       0.3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (int i = 0; i < 8; ++i) {
      std::vector<Outline> moved = c.outlines;
      for (Outline& o : moved)
        for (Segment& s : o.segments)
          for (Point* q : {&s.c1, &s.c2, &s.end}) q->x += 0.125 * i;
      const Tracing shape = Picture(22, 21, moved);
      const Tracing t = Trace(Draw(shape), true);
      double traced = 0, truth = 0;
      for (float v : RenderCoverage(t, 4)) traced += v;
      for (float v : RenderCoverage(shape, 4)) truth += v;
      EXPECT_NEAR(traced / 16, truth / 16, c.most) << "moved " << 0.125 * i;
    }
  }
}

TEST(GreyTrace, CornersPastWhatTheirPixelsHoldArePulledBack) {
  // A rectangle's corners, one moved by hand as fitted lines run on too
  // far would move it. Where a corner's wedge holds more of its pixel than
  // the greys say, it comes back until it holds no more; a corner that
  // holds what they say stays, within what 8-bit greys tell.
  const double x0 = 3.3, y0 = 2.75, x1 = 9.6, y1 = 8.45;
  const GreyPicture g =
      Draw(Picture(13, 12, {render_shapes::Polygon(render_shapes::Rect(x0, y0, x1, y1))}));
  const OnePath path = OnePathOf(g);
  ASSERT_EQ(path.d.paths.size(), 1u);
  ASSERT_TRUE(path.placed);
  const LatticePoint* p = path.Points();
  const int n = path.Length();
  const StepPoints& steps = path.steps;
  // The path runs with the ink on its right: in y-down pixels that is
  // clockwise on screen, x1 y0 after x0 y0.
  const std::vector<Point> truth{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  auto outline = [&](Point overshoot) {
    std::vector<Segment> segments;
    for (int t = 0; t < 4; ++t) {
      Segment s;
      s.c1 = s.c2 = t == 1 ? overshoot : truth[t];
      s.end = 0.5 * (truth[t] + truth[(t + 1) % 4]);
      segments.push_back(s);
    }
    return segments;
  };
  // The step walk may start anywhere and run either way: the outline is
  // made to run as the path does.
  const double area = Cross(truth[1] - truth[0], truth[2] - truth[0]);
  ASSERT_GT(area * path.d.paths[0].sign, 0);
  // Each corner came from the lattice's nearest point.
  std::vector<std::int32_t> vertices;
  for (const Point& q : truth) vertices.push_back(path.Nearest(q));
  struct Case {
    const char* what;
    Point corner;
    double nearer;  // after over before, at most; 0: stays
  } cases[] = {
      {"where the true corner is", truth[1], 0},
      {"past it, in the same pixel", {9.9, 2.45}, 0.5},
      // Pulled towards the middle, not back along the side: nearer only.
      {"past it along one side", {9.95, 2.75}, 0.8},
      {"past it, in the pixel beside neither side's steps", {10.3, 2.3}, 0.8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Segment> segments = outline(c.corner);
    PullCornersToCovers(steps, n, p, vertices, {0, 1, 2, 3}, segments);
    const Point q = segments[1].c2;
    const double before = std::hypot(c.corner.x - x1, c.corner.y - y0);
    const double after = std::hypot(q.x - x1, q.y - y0);
    if (c.nearer > 0)
      EXPECT_LT(after, c.nearer * before);
    else
      EXPECT_LT(std::hypot(q.x - c.corner.x, q.y - c.corner.y), 0.01);
    for (int t : {0, 2, 3})
      EXPECT_LT(std::hypot(segments[t].c2.x - truth[t].x, segments[t].c2.y - truth[t].y), 0.01);
  }
}

// The polygon `v` with every corner rounded by a circular arc of radius r
// (drawn as 16 chords), and each arc's middle.
std::vector<Point> RoundedCorners(const std::vector<Point>& v, double r,
                                  std::vector<Point>& middles) {
  std::vector<Point> out;
  const std::size_t n = v.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Point a = v[(i + n - 1) % n], c = v[i], b = v[(i + 1) % n];
    const Point in = Unit(c - a), to = Unit(b - c);
    const double turn = std::atan2(Cross(in, to), Dot(in, to));
    const Point t1 = c - r * std::tan(0.5 * std::fabs(turn)) * in;
    Point normal{-in.y, in.x};
    if (Dot(normal, to) < 0) normal = -normal;
    const Point centre = t1 + r * normal, w = t1 - centre;
    for (int j = 0; j <= 16; ++j) {
      const double t = turn * j / 16, cs = std::cos(t), sn = std::sin(t);
      out.push_back(centre + Point{w.x * cs - w.y * sn, w.x * sn + w.y * cs});
      if (j == 8) middles.push_back(out.back());
    }
  }
  return out;
}

// The outline of polygon v as corners, each segment's origin the path's
// point nearest its vertex, in the order the path runs (which may start
// anywhere): the corners a stage before the greys' would have made.
std::vector<Segment> CornersAlongPath(const OnePath& path, const std::vector<Point>& v,
                                      std::vector<std::int32_t>& vertices) {
  std::vector<std::size_t> order(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return path.Nearest(v[a]) < path.Nearest(v[b]); });
  std::vector<Segment> segments;
  vertices.clear();
  for (std::size_t k = 0; k < order.size(); ++k) {
    const Point a = v[order[k]], b = v[order[(k + 1) % order.size()]];
    Segment s;
    s.c1 = s.c2 = a;
    s.end = 0.5 * (a + b);
    segments.push_back(s);
    vertices.push_back(path.Nearest(a));
  }
  return segments;
}

TEST(GreyTrace, CornersRoundedByAPixelOrMoreStayRoundSharpOnesStaySharp) {
  // Shapes whose corners are rounded by r, drawn as exact coverage, and
  // given corners at their lines' meeting points, as the lattice, the
  // lines' turn or a box's right angles make them. A round one becomes a
  // curve through its arc's middle, with no corner near it; a sharp one
  // stays. Traced whole, a rectangle's box corners do the same. (A star's
  // inner corners turn by 50 degrees: rounded by a pixel, their pixels'
  // covers differ from the sharp corner's by less than 8-bit greys of
  // noisy pictures may, and the tips alone are asked; a tip rounded by
  // 3 px runs 4 px along its lines, which the lattice draws as curves.)
  const std::vector<Point> rectangle = render_shapes::Rect(3.3, 2.75, 16.6, 13.45);
  const std::vector<Point> star = render_shapes::Star(12.3, 12.1, 10, 6, 5);
  const struct {
    const char* what;
    const std::vector<Point>& shape;
    int size, every;  // picture size; every so many vertices are asked
    double radius;
    bool whole;  // traced whole, else the corners alone rounded
  } cases[] = {
      {"rectangle, sharp", rectangle, 20, 1, 0, true},
      {"rectangle, r 1", rectangle, 20, 1, 1, true},
      {"rectangle, r 2", rectangle, 20, 1, 2, true},
      {"rectangle, r 3", rectangle, 20, 1, 3, true},
      {"star tips, sharp", star, 25, 2, 0, false},
      {"star tips, r 1", star, 25, 2, 1, false},
      {"star tips, r 2", star, 25, 2, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Point> middles;
    const std::vector<Point> drawn =
        c.radius > 0 ? RoundedCorners(c.shape, c.radius, middles) : c.shape;
    const GreyPicture g = Draw(Picture(c.size, c.size, {render_shapes::Polygon(drawn)}));
    Outline traced;
    if (c.whole) {
      const Tracing t = Trace(g, true);
      ASSERT_EQ(t.outlines.size(), 1u);
      traced = t.outlines[0];
    } else {
      const OnePath path = OnePathOf(g);
      ASSERT_TRUE(path.placed);
      std::vector<std::int32_t> vertices, origins;
      traced.segments = CornersAlongPath(path, c.shape, vertices);
      for (std::size_t t = 0; t < vertices.size(); ++t)
        origins.push_back(static_cast<std::int32_t>(t));
      RoundScratch scratch;
      RoundCornersToCovers(path.steps, path.Length(), path.Points(), vertices, origins,
                           traced.segments, scratch);
      ASSERT_EQ(origins.size(), traced.segments.size());
    }
    const std::vector<Point> corners = CornersOf(traced);
    const std::vector<Point> outline = geometry_test::Sample(traced.segments, 32);
    for (std::size_t i = 0; i < c.shape.size(); i += c.every) {
      const Point v = c.shape[i];
      double nearest = 1e9;
      for (const Point& q : corners) nearest = std::min(nearest, std::hypot(q.x - v.x, q.y - v.y));
      if (c.radius == 0) {
        EXPECT_LT(nearest, 0.25) << "no corner at vertex " << i;
        continue;
      }
      EXPECT_GT(nearest, c.radius) << "a corner near vertex " << i;
      EXPECT_LT(geometry_test::DistanceToPolyline(middles[i], outline), 0.15)
          << "the outline misses the arc round vertex " << i;
    }
  }
}

TEST(GreyTrace, ASmallCountersRoundedCornersAreCutAsItsPixelsSay) {
  // A counter four pixels wide whose corners are rounded, yet not enough to
  // turn any pixel: the lattice draws a rectangle, and its corners fall in
  // the ink beyond the corner pixels. The corner pixels' greys say how much
  // of the corner is missing; a counter with sharp corners keeps them.
  auto rounded = [](double x0, double y0, double x1, double y1, double r) {
    std::vector<Point> v;
    const Point centres[4] = {
        {x1 - r, y0 + r}, {x1 - r, y1 - r}, {x0 + r, y1 - r}, {x0 + r, y0 + r}};
    for (int c = 0; c < 4; ++c)
      for (int i = 0; i <= 8; ++i) {
        const double a = (c - 1 + i / 8.0) * std::numbers::pi / 2;
        v.push_back({centres[c].x + r * std::cos(a), centres[c].y + r * std::sin(a)});
      }
    return v;
  };
  const struct {
    const char* what;
    std::vector<Point> hole;
    double most;  // px^2
  } cases[] = {
      {"rounded corners", rounded(7.95, 6.7, 12.0, 12.6, 1.3), 0.25},
      {"sharp corners", render_shapes::Rect(7.95, 6.7, 12.0, 12.6), 0.1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Tracing shape = Picture(20, 20,
                                  {render_shapes::Polygon(render_shapes::Rect(3, 3, 17, 17)),
                                   render_shapes::Polygon(render_shapes::Reversed(c.hole), -1)});
    const Tracing t = Trace(Draw(shape), true);
    ASSERT_EQ(t.outlines.size(), 2u);
    double traced = 0, truth = 0;
    for (float v : RenderCoverage(t, 4)) traced += v;
    for (float v : RenderCoverage(shape, 4)) truth += v;
    EXPECT_NEAR(traced / 16, truth / 16, c.most);
  }
}

TEST(GreyTrace, ACircleGetsNoCornersNorKinks) {
  // Where a disc's polygon has two short edges that turn a little, lines
  // fitted to their few step points can turn a lot and fit them well: at
  // the first two centres a corner came out. At the third the polygon keeps
  // an edge of one step across the curve, and a joint there took its
  // tangent.
  for (const Point centre :
       {Point{16.2, 16.2}, Point{15.8, 16.2}, Point{16.43, 15.71}, Point{16.05, 15.85}}) {
    SCOPED_TRACE(testing::Message() << "centre " << centre.x << ", " << centre.y);
    // Eight arcs, each a cubic.
    Outline circle;
    const double k = 4.0 / 3.0 * std::tan(std::numbers::pi / 16) * 9;
    for (int i = 0; i < 8; ++i) {
      const double a0 = i * std::numbers::pi / 4, a1 = (i + 1) * std::numbers::pi / 4;
      Segment s;
      s.kind = SegmentKind::Bezier;
      s.c1 = {centre.x + 9 * std::cos(a0) - k * std::sin(a0),
              centre.y + 9 * std::sin(a0) + k * std::cos(a0)};
      s.c2 = {centre.x + 9 * std::cos(a1) + k * std::sin(a1),
              centre.y + 9 * std::sin(a1) - k * std::cos(a1)};
      s.end = {centre.x + 9 * std::cos(a1), centre.y + 9 * std::sin(a1)};
      circle.segments.push_back(s);
    }
    const Tracing t = Trace(Draw(Picture(33, 32, {circle})), true);
    ASSERT_EQ(t.outlines.size(), 1u);
    EXPECT_TRUE(CornersOf(t.outlines[0]).empty());
    // Each joint's tangent within 20 degrees of the circle's there.
    for (const Segment& s : t.outlines[0].segments) {
      const Point tangent = Unit(s.end - s.c2), radius = Unit(s.end - centre);
      EXPECT_LT(std::fabs(Dot(tangent, radius)), std::sin(20 * std::numbers::pi / 180))
          << "joint " << s.end.x << ", " << s.end.y;
    }
  }
}

TEST(GreyTrace, ASharpCornerReachesItsTip) {
  // The apex of a narrow counter, as in an A: the pixels nearest its tip
  // hold less than half of it, so the lattice stops short, and its sides'
  // lines meet further from the lattice's corner than a blunt corner's may.
  // At the last apex the corner stopped 0.6 px² short.
  for (const double apex : {7.1, 7.35, 7.6, 7.85}) {
    SCOPED_TRACE(testing::Message() << "apex at " << apex);
    const Tracing shape =
        Picture(24, 28,
                {render_shapes::Polygon(render_shapes::Rect(3, 3, 21, 24)),
                 render_shapes::Polygon({{12.3, apex}, {8.1, 20.2}, {16.3, 20.2}}, -1)});
    const Tracing t = Trace(Draw(shape), true);
    ASSERT_EQ(t.outlines.size(), 2u);
    double traced = 0, truth = 0;
    for (float v : RenderCoverage(t, 4)) traced += v;
    for (float v : RenderCoverage(shape, 4)) truth += v;
    EXPECT_NEAR(traced / 16, truth / 16, 0.3);
  }
}

TEST(GreyTrace, ACornerTheLatticeCutKeepsItsPlace) {
  // The top of a stem three pixels wide, as of a U at 16 px/em: the pixel
  // at one top corner holds a third of ink, so the lattice cuts it, and the
  // cut and the short top make one polygon edge. Its line leant, and the
  // corner at the other end of the top came out 1.7 px above the stem.
  // The cut at the start of the polygon edge, then at its end.
  for (const double left : {4.47, 4.51}) {
    SCOPED_TRACE(testing::Message() << "left edge at " << left);
    const std::vector<Point> stem = render_shapes::Rect(left, 7.33, left + 3.02, 17.6);
    const Tracing t = Trace(Draw(Picture(13, 21, {render_shapes::Polygon(stem)})), true);
    ASSERT_EQ(t.outlines.size(), 1u);
    ExpectCornersNear(stem, CornersOf(t.outlines[0]), 0.1);
    EXPECT_LT(FarthestOff(t,
                          [&](Point q) {
                            return OffRectSides(q, stem[0].x, stem[0].y, stem[2].x, stem[2].y);
                          }),
              0.1);
  }
}

TEST(GreyTrace, CurvesBulgeAsThePixelAtTheirMiddleSays) {
  // A disc drawn as four quarter arcs, one bulging too far and one too
  // little, as curves fitted to a few step points may. Each comes back
  // to near the circle at its middle; the arcs that fit stay so.
  const double cx = 12.3, cy = 11.8, r = 8.4, kappa = 0.5523;
  const GreyPicture g = Draw(Picture(25, 24, {render_shapes::Disc(cx, cy, r)}));
  const OnePath path = OnePathOf(g);
  ASSERT_EQ(path.d.paths.size(), 1u);
  ASSERT_TRUE(path.placed);
  const LatticePoint* p = path.Points();
  const int n = path.Length();
  const StepPoints& steps = path.steps;
  auto at = [&](double a) { return Point{cx + r * std::cos(a), cy + r * std::sin(a)}; };
  auto along = [&](double a) { return Point{-std::sin(a), std::cos(a)}; };
  const double scales[4] = {1.0, 1.2, 0.8, 1.0};
  std::vector<Segment> segments;
  std::vector<std::int32_t> vertices;
  for (int t = 0; t < 4; ++t) {
    // Angles grow clockwise on screen, the way the path runs round ink.
    const double a0 = t * std::numbers::pi / 2, a1 = a0 + std::numbers::pi / 2;
    Segment s;
    s.kind = SegmentKind::Bezier;
    s.c1 = at(a0) + (scales[t] * kappa * r) * along(a0);
    s.c2 = at(a1) - (scales[t] * kappa * r) * along(a1);
    s.end = at(a1);
    segments.push_back(s);
    vertices.push_back(path.Nearest(at(0.5 * (a0 + a1))));
  }
  ASSERT_GT(path.d.paths[0].sign, 0);
  FitBulgesToCovers(steps, n, p, vertices, {0, 1, 2, 3}, segments);
  for (int t = 0; t < 4; ++t) {
    SCOPED_TRACE(t);
    const Point start = segments[(t + 3) % 4].end;
    const Point middle = CubicAt(CubicOf(start, segments[t]), 0.5);
    EXPECT_LT(std::fabs(std::hypot(middle.x - cx, middle.y - cy) - r), 0.05);
  }
}

TEST(GreyTrace, PixelsFarFromEveryEdgeComeOutSolid) {
  // Glyph-like strokes and noise, drawn with soft edges.
  const Tracing shape =
      Picture(40, 30,
              {render_shapes::Disc(12.2, 14.7, 9.3), render_shapes::Disc(12.2, 14.7, 5.1, -1),
               render_shapes::Polygon(render_shapes::Rect(24.4, 3.3, 37.8, 8.6)),
               render_shapes::Polygon(render_shapes::Star(30.1, 20.4, 8.2, 3.6, 5))});
  const GreyPicture g = Draw(shape);
  const Tracing t = Trace(g, true);
  EXPECT_TRUE(solid_test::FindUnsolidPixels(g.Thresholded(), RenderCoverage(t, 1)).empty());
}

}  // namespace
