#include "trace/grey/cover_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "render/render.h"

namespace {

// A rectangle as corners, ink on the right (y down): clockwise on screen,
// or the other way round for a hole's outline.
std::vector<Segment> Rectangle(double x0, double y0, double x1, double y1, bool hole = false) {
  std::vector<Point> v = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  if (hole) std::swap(v[1], v[3]);
  std::vector<Segment> segments;
  for (int t = 0; t < 4; ++t) {
    const Point vertex = v[(t + 1) % 4], next = v[(t + 2) % 4];
    segments.push_back({SegmentKind::Corner, vertex, vertex, 0.5 * (vertex + next)});
  }
  return segments;
}

// A circle as four curves, ink inside; the tangent at each joint turned by
// `turn` radians.
std::vector<Segment> Circle(Point c, double r, double turn = 0) {
  const double kappa = 0.5523 * r;
  auto tangent = [&](double a) { return Point{-std::sin(a + turn), std::cos(a + turn)}; };
  std::vector<Segment> segments;
  for (int t = 0; t < 4; ++t) {
    const double a0 = std::numbers::pi / 2 * t, a1 = std::numbers::pi / 2 * (t + 1);
    const Point p0 = c + r * Point{std::cos(a0), std::sin(a0)};
    const Point p1 = c + r * Point{std::cos(a1), std::sin(a1)};
    segments.push_back(
        {SegmentKind::Bezier, p0 + kappa * tangent(a0), p1 - kappa * tangent(a1), p1});
  }
  return segments;
}

// Every pixel of a width x height picture of `truth`, with its exact cover,
// as the pixels beside a path come.
std::vector<BesidePixel> PixelsOf(const std::vector<Segment>& truth, int width, int height) {
  Tracing t;
  t.width = width;
  t.height = height;
  t.outlines.push_back({truth, 1, -1, 0});
  const std::vector<float> cover = RenderCoverage(t, 1);
  std::vector<BesidePixel> pixels;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const float c = cover[static_cast<std::size_t>(y) * width + x];
      const std::uint64_t side = c >= 0.5f ? std::uint64_t{1} << 63 : 0;
      pixels.push_back({side | PixelKey(x, y), c, 1.0f, 0, 0});
    }
  return pixels;
}

double Distance(Point a, Point b) { return std::sqrt(Dot(a - b, a - b)); }

TEST(CoverFit, ARectanglesCornersAndEdgesGoWhereItsPixelsSay) {
  // The pixels' covers are a rectangle's; the outline starts off it by a
  // fraction of a pixel, shifted and sized wrong, as an outer outline and
  // as a hole's.
  const double x0 = 4.3, y0 = 3.7, x1 = 13.6, y1 = 9.2;
  for (const bool hole : {false, true}) {
    SCOPED_TRACE(hole ? "hole" : "outer");
    std::vector<BesidePixel> pixels = PixelsOf(Rectangle(x0, y0, x1, y1), 18, 14);
    if (hole)
      for (BesidePixel& p : pixels) {
        // The hole's ink is everything but the rectangle.
        p.cover = 1 - p.cover;
        p.key ^= std::uint64_t{1} << 63;
      }
    std::vector<Segment> segments = Rectangle(x0 + 0.3, y0 - 0.2, x1 + 0.1, y1 + 0.25, hole);
    CoverScratch scratch;
    FitToPixelCovers(pixels, hole ? -1 : 1, segments, scratch);
    const std::vector<Segment> truth = Rectangle(x0, y0, x1, y1, hole);
    for (std::size_t t = 0; t < truth.size(); ++t) {
      EXPECT_LT(Distance(segments[t].c2, truth[t].c2), 0.03) << "corner " << t;
      // The joints stay on their edges: each edge keeps straight.
      const Point a = segments[t].c2, b = segments[(t + 1) % 4].c2, j = segments[t].end;
      EXPECT_LT(std::fabs(Cross(b - a, j - a)) / Distance(a, b), 0.03) << "joint " << t;
    }
  }
}

TEST(CoverFit, ACircleTakesTheRadiusItsPixelsSay) {
  const Point c{10.4, 9.7};
  const double r = 6.3;
  std::vector<BesidePixel> pixels = PixelsOf(Circle(c, r), 21, 20);
  // Too small, too large, and with every joint's tangent turned.
  const struct { double radius, turn; } starts[] = {{r - 0.35, 0}, {r + 0.3, 0}, {r, 0.12}};
  for (const auto& start : starts) {
    SCOPED_TRACE(start.radius);
    SCOPED_TRACE(start.turn);
    std::vector<Segment> segments = Circle(c + Point{0.15, -0.1}, start.radius, start.turn);
    CoverScratch scratch;
    FitToPixelCovers(pixels, 1, segments, scratch);
    Point from = segments.back().end;
    double worst = 0;
    for (const Segment& s : segments) {
      for (int i = 0; i <= 16; ++i)
        worst = std::max(worst, std::fabs(Distance(CubicAt(CubicOf(from, s), i / 16.0), c) - r));
      from = s.end;
    }
    EXPECT_LT(worst, 0.04);
  }
}

TEST(CoverFit, AnOutlineWithoutPixelsToAnswerToStaysAsItIs) {
  const std::vector<Segment> square = Rectangle(2, 2, 6, 6);
  // Pixels far from the outline, and an outline far outside any picture.
  std::vector<BesidePixel> far;
  for (const BesidePixel& p : PixelsOf(Rectangle(40, 40, 44, 44), 50, 50))
    if ((p.key & 0xffffffffu) >= 30) far.push_back(p);
  const std::vector<Segment> faraway = Rectangle(-1e30, -1e30, 1e30, 1e30);
  CoverScratch scratch;
  for (const std::vector<Segment>* before : {&square, &faraway}) {
    std::vector<Segment> segments = *before;
    std::vector<BesidePixel> pixels = far;
    FitToPixelCovers(pixels, 1, segments, scratch);
    for (std::size_t t = 0; t < segments.size(); ++t) {
      EXPECT_EQ(segments[t].c2.x, (*before)[t].c2.x);
      EXPECT_EQ(segments[t].c2.y, (*before)[t].c2.y);
      EXPECT_EQ(segments[t].end.x, (*before)[t].end.x);
      EXPECT_EQ(segments[t].end.y, (*before)[t].end.y);
    }
  }
}

}  // namespace
