#include "render/render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

#include "greymap_size.h"
#include "render/render_shapes.h"

namespace {

using namespace render_shapes;

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> grey;
};

Image Render(const Tracing& t, double scale, double gamma, int threads = 1, int bandRows = 0) {
  Image img;
  GreymapSize(t.width, t.height, scale, &img.width, &img.height);
  RenderOptions o;
  o.scale = scale;
  o.gamma = gamma;
  o.threads = threads;
  o.bandRows = bandRows;
  int nextRow = 0;
  const bool ok = RenderGreymap(t, o, [&](const std::uint8_t* rows, int first, int count) {
    EXPECT_EQ(first, nextRow);
    nextRow = first + count;
    img.grey.insert(img.grey.end(), rows, rows + static_cast<std::size_t>(img.width) * count);
    return true;
  });
  EXPECT_TRUE(ok);
  EXPECT_EQ(nextRow, img.height);
  return img;
}

double Overlap(double a0, double a1, double b0, double b1) {
  return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
}

// Exact coverage of each output pixel by the union of the polygons (which
// must not overlap), from clipping.
std::vector<double> Oracle(const std::vector<std::vector<Point>>& polys, int w, int h,
                           double scale) {
  std::vector<double> c(static_cast<std::size_t>(w) * h, 0.0);
  for (auto poly : polys) {
    for (Point& p : poly) p = {p.x * scale, p.y * scale};
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) c[y * w + x] += AreaInBox(poly, x, y, x + 1, y + 1);
  }
  return c;
}

TEST(Render, AxisAlignedRectanglesRenderBackExactlyAtIntegerScales) {
  struct Case {
    double x0, y0, x1, y1;
  };
  const Case cases[] = {
      {2, 1, 9, 6},            // on the lattice
      {1.5, 2.25, 7.75, 4.5},  // fractional edges
      {0, 0, 12, 8},           // the whole picture
      {3.125, 3, 3.625, 5.5},  // narrower than a pixel at scale 1
  };
  for (const Case& r : cases) {
    const Tracing t = Picture(12, 8, {Polygon(Rect(r.x0, r.y0, r.x1, r.y1))});
    for (int scale = 1; scale <= 4; ++scale) {
      SCOPED_TRACE(testing::Message() << "rect " << r.x0 << "," << r.y0 << " scale " << scale);
      const std::vector<float> cov = RenderCoverage(t, scale);
      const Image img = Render(t, scale, 1.0);
      const int w = 12 * scale, h = 8 * scale;
      ASSERT_EQ(cov.size(), static_cast<std::size_t>(w * h));
      int mismatches = 0;
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          const double want = Overlap(x, x + 1, r.x0 * scale, r.x1 * scale) *
                              Overlap(y, y + 1, r.y0 * scale, r.y1 * scale);
          const int grey = static_cast<int>(std::floor(255 * (1 - want) + 0.5));
          if (cov[y * w + x] != static_cast<float>(want) || img.grey[y * w + x] != grey)
            ++mismatches;
        }
      }
      EXPECT_EQ(mismatches, 0);
    }
  }
}

TEST(Render, PolygonsMatchClippedAreaPerPixel) {
  struct Case {
    const char* name;
    std::vector<Point> poly;
    double scale;
  };
  const Case cases[] = {
      {"triangle", {{1.3, 0.7}, {9.6, 3.1}, {2.2, 7.4}}, 1},
      {"thin sliver", {{0.5, 1.0}, {11.5, 1.4}, {11.5, 1.6}}, 2},
      {"star", Star(6, 4, 3.8, 1.5, 7), 3},
      {"rotated square", RegularPolygon(6, 4, 3.3, 4, 0.3), 1.5},
      {"near horizontal", {{0.2, 3.0}, {11.8, 3.05}, {11.8, 5.0}, {0.2, 4.9}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Tracing t = Picture(12, 8, {Polygon(c.poly)});
    const std::vector<float> cov = RenderCoverage(t, c.scale);
    int w = 0, h = 0;
    GreymapSize(12, 8, c.scale, &w, &h);
    const std::vector<double> want = Oracle({c.poly}, w, h, c.scale);
    double total = 0, worst = 0;
    for (std::size_t i = 0; i < cov.size(); ++i) {
      total += cov[i];
      worst = std::max(worst, std::fabs(cov[i] - want[i]));
    }
    EXPECT_LT(worst, 1e-5);
    EXPECT_NEAR(total, SignedArea(c.poly) * c.scale * c.scale, 1e-3);
  }
}

TEST(Render, DiscAtScaleFourLiesCloseToTheTrueDisc) {
  const double cx = 6.3, cy = 5.8, r = 4.6, scale = 4;
  const Tracing t = Picture(13, 12, {Disc(cx, cy, r)});
  const std::vector<float> cov = RenderCoverage(t, scale);
  const int w = 52, h = 48;
  // A 2000-gon inscribed in the circle misses less than 1e-5 of a pixel's width.
  const std::vector<double> want = Oracle({RegularPolygon(cx, cy, r, 2000)}, w, h, scale);
  double total = 0, worst = 0;
  for (std::size_t i = 0; i < cov.size(); ++i) {
    total += cov[i];
    worst = std::max(worst, std::fabs(cov[i] - want[i]));
  }
  // The four cubics stray 0.03 % of the radius (0.005 output pixels here)
  // and their flattening less than its tolerance, keeping the area.
  EXPECT_LT(worst, kFlattenTolerance + 0.006);
  const double area = std::numbers::pi * r * r * scale * scale;
  const double perimeter = 2 * std::numbers::pi * r * scale;
  EXPECT_NEAR(total, area, 0.006 * perimeter);
}

TEST(Render, HolesStayEmptyAndTouchingShapesAddUpExactly) {
  // A frame with a square hole; inside the hole an island touching the
  // hole's left edge; beside the frame a square sharing its right edge at a
  // fractional x; a square meeting the frame only at a corner point.
  const std::vector<Point> outer = Rect(1, 1, 7.5, 7);
  const std::vector<Point> hole = Reversed(Rect(2.5, 2.5, 6, 5.5));
  const std::vector<Point> island = Rect(2.5, 3, 4, 4.5);
  const std::vector<Point> beside = Rect(7.5, 2, 10, 6);
  const std::vector<Point> corner = Rect(10, 6, 11.5, 7.75);
  const Tracing t = Picture(
      12, 8,
      {Polygon(outer), Polygon(hole, -1), Polygon(island), Polygon(beside), Polygon(corner)});
  for (int scale = 1; scale <= 2; ++scale) {
    SCOPED_TRACE(scale);
    const std::vector<float> cov = RenderCoverage(t, scale);
    const int w = 12 * scale, h = 8 * scale;
    int wrong = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        auto area = [&](const std::vector<Point>& p) {
          return Overlap(x, x + 1, p[0].x * scale, p[2].x * scale) *
                 Overlap(y, y + 1, p[0].y * scale, p[2].y * scale);
        };
        const double want =
            area(outer) - area(Reversed(hole)) + area(island) + area(beside) + area(corner);
        if (std::fabs(cov[y * w + x] - want) > 1e-6) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
  // The hole's pixels clear of the island are exactly white; the pixel
  // column where frame and neighbour meet at x = 7.5 is exactly black.
  const Image img = Render(t, 1, 2.2);
  for (int y = 3; y < 5; ++y) EXPECT_EQ(img.grey[y * 12 + 4], 255) << y;
  for (int y = 2; y < 6; ++y) EXPECT_EQ(img.grey[y * 12 + 7], 0) << y;
}

TEST(Render, ShapesReachingPastThePictureAreClipped) {
  // Parts beyond every border: the covered area inside is still exact.
  const std::vector<std::vector<Point>> polys = {
      {{-4.5, -2}, {3.5, -1}, {2.25, 3.5}, {-1.5, 5.25}},  // past the left and top
      {{9.5, 4}, {15, 2.5}, {14, 11}, {8.25, 9}},          // past the right and bottom
      {{-2, 6.5}, {5.5, 6.25}, {4.75, 12}},                // past the left and bottom
      {{11.75, -3}, {20, -3}, {20, 1.5}},                  // wholly outside but for a sliver
  };
  std::vector<Outline> outlines;
  for (const auto& p : polys) outlines.push_back(Polygon(p));
  const Tracing t = Picture(12, 8, outlines);
  for (double scale : {1.0, 2.5}) {
    SCOPED_TRACE(scale);
    const std::vector<float> cov = RenderCoverage(t, scale);
    int w = 0, h = 0;
    GreymapSize(12, 8, scale, &w, &h);
    const std::vector<double> want = Oracle(polys, w, h, scale);
    double worst = 0;
    for (std::size_t i = 0; i < cov.size(); ++i)
      worst = std::max(worst, std::fabs(cov[i] - want[i]));
    EXPECT_LT(worst, 1e-5);
  }
}

TEST(Render, AbsurdCoordinatesNeitherCrashNorReachOtherRows) {
  // Broken outlines in the top rows: huge, infinite and NaN points, and an
  // edge so steep its slope overflows. The square below stays exact.
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Tracing t = Picture(
      12, 8,
      {Polygon({{-1.7e308, 0.5}, {1.7e308, 1.5}, {3, 2.5}}),
       Polygon({{1, 0.2}, {inf, 1}, {2, 2.9}}), Polygon({{4, 0.1}, {nan, 1.2}, {6, 2.8}}),
       Polygon({{7, -1e-310}, {11, 1e-310}, {11, 2.9}, {7, 2.9}}), Polygon(Rect(2, 4, 6, 7))});
  for (double scale : {1.0, 2.0}) {
    const std::vector<float> cov = RenderCoverage(t, scale);
    const int w = static_cast<int>(12 * scale);
    for (std::size_t i = 0; i < cov.size(); ++i) {
      ASSERT_TRUE(cov[i] >= 0 && cov[i] <= 1) << i;
      const int x = static_cast<int>(i % w), y = static_cast<int>(i / w);
      if (y < 3 * scale) continue;
      const double want =
          Overlap(x, x + 1, 2 * scale, 6 * scale) * Overlap(y, y + 1, 4 * scale, 7 * scale);
      ASSERT_EQ(cov[i], static_cast<float>(want)) << x << "," << y;
    }
  }
}

Tracing Busy() {
  std::vector<Outline> o;
  o.push_back(Disc(20, 18, 14));
  o.push_back(Disc(20, 18, 9, -1));
  o.push_back(Polygon(Star(20, 18, 7, 3, 9)));
  o.push_back(Polygon(RegularPolygon(52, 30, 11, 4, 0.4)));
  o.push_back(Polygon({{40, 2}, {63.5, 5}, {63.5, 6.2}}));
  for (int i = 0; i < 6; ++i) o.push_back(Disc(8 + 9.3 * i, 40, 2.2 + 0.3 * i));
  return Picture(64, 45, o);
}

TEST(Render, BandsAndThreadsDoNotShow) {
  const Tracing t = Busy();
  for (double scale : {1.0, 3.7}) {
    SCOPED_TRACE(scale);
    const Image whole = Render(t, scale, 2.2, 1, 100000);
    for (int bandRows : {1, 7, 64, 0}) {
      for (int threads : {1, 3, 8}) {
        const Image img = Render(t, scale, 2.2, threads, bandRows);
        EXPECT_EQ(img.grey, whole.grey) << "band rows " << bandRows << " threads " << threads;
      }
    }
  }
}

TEST(Render, ManyOutlinesListedInParallelRenderAsWithOneThread) {
  // Enough segments that the outlines are sorted into bands in chunks; below
  // the dots a ring whose curves cross many bands.
  std::vector<Outline> shapes;
  double want = std::numbers::pi * (14 * 14 - 10 * 10);
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 90; ++x) {
      const double r = 0.3 + 0.002 * x;
      shapes.push_back(Disc(x + 0.5 + 0.001 * y, y + 0.5, r));
      want += std::numbers::pi * r * r;
    }
  }
  shapes.push_back(Disc(45, 75, 14));
  shapes.push_back(Disc(45, 75, 10, -1));
  const Tracing t = Picture(90, 90, shapes);
  const Image one = Render(t, 3.0, 2.2, 1, 4);
  for (int threads : {2, 7}) EXPECT_EQ(Render(t, 3.0, 2.2, threads, 4).grey, one.grey) << threads;
  const std::vector<float> cov = RenderCoverage(t, 3.0, 4);
  double total = 0;
  for (float c : cov) total += c;
  EXPECT_NEAR(total, want * 9, 0.002 * want * 9);
}

TEST(Render, GreymapIsTheCoverageThroughTheGamma) {
  const Tracing t = Busy();
  for (double gamma : {1.0, 2.2, 0.6}) {
    SCOPED_TRACE(gamma);
    const GreyTable table = MakeGreyTable(gamma);
    const std::vector<float> cov = RenderCoverage(t, 2.5, 5);
    const Image img = Render(t, 2.5, gamma, 4);
    ASSERT_EQ(img.grey.size(), cov.size());
    int wrong = 0, partial = 0;
    for (std::size_t i = 0; i < cov.size(); ++i) {
      wrong += img.grey[i] != GreyOf(table, cov[i]);
      partial += cov[i] > 0 && cov[i] < 1;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(partial, 500);  // the comparison covers many edge pixels
  }
}

TEST(Render, EmptyPictureIsWhiteAndARefusingSinkStopsTheRendering) {
  const Image white = Render(Picture(9, 300, {}), 1, 2.2, 4, 7);
  EXPECT_EQ(white.grey, std::vector<std::uint8_t>(9 * 300, 255));

  for (int threads : {1, 6}) {
    RenderOptions o;
    o.scale = 2;
    o.threads = threads;
    o.bandRows = 3;
    int calls = 0;
    const bool ok = RenderGreymap(Busy(), o, [&](const std::uint8_t*, int first, int) {
      ++calls;
      return first < 30;
    });
    EXPECT_FALSE(ok);
    EXPECT_EQ(calls, 11) << threads;
    // A sink that throws stops the workers before the exception goes on.
    EXPECT_THROW(RenderGreymap(Busy(), o,
                               [](const std::uint8_t*, int first, int) -> bool {
                                 if (first >= 12) throw std::runtime_error("full");
                                 return true;
                               }),
                 std::runtime_error);
  }
}

TEST(Render, GreyFollowsTheGammaCurve) {
  for (double gamma : {1.0, 2.2, 0.45, 3.0}) {
    SCOPED_TRACE(gamma);
    const GreyTable table = MakeGreyTable(gamma);
    EXPECT_EQ(GreyOf(table, 0.0f), 255);
    EXPECT_EQ(GreyOf(table, 1.0f), 0);
    int wrong = 0;
    for (int i = 0; i <= 100000; ++i) {
      const float c = static_cast<float>(i / 100000.0);
      const double exact = 255 * std::pow(1.0 - c, 1 / gamma);
      // Float rounding may tip values within a hair of a half either way.
      if (std::fabs(exact - std::floor(exact) - 0.5) < 1e-4) continue;
      if (GreyOf(table, c) != static_cast<int>(std::floor(exact + 0.5))) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
  }
  // Known values: linear half coverage, and 2.2's lift of the mid tones.
  EXPECT_EQ(GreyOf(MakeGreyTable(1.0), 0.5f), 128);
  EXPECT_EQ(GreyOf(MakeGreyTable(2.2), 0.5f), 186);
  EXPECT_EQ(GreyOf(MakeGreyTable(2.2), 0.999f), 11);
  // Unusable gammas fall back to linear.
  EXPECT_EQ(GreyOf(MakeGreyTable(0.0), 0.25f), 191);
  EXPECT_EQ(GreyOf(MakeGreyTable(std::nan("")), 0.25f), 191);
}

}  // namespace
