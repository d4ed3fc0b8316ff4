#include "geom/clip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "render/render_shapes.h"

namespace {

// The area of pixel (x, y) inside a polygon, by the renderer tests' own
// clipper.
double AreaInPixel(const std::vector<Point>& polygon, int x, int y) {
  return render_shapes::AreaInBox(polygon, x, y, x + 1, y + 1);
}

// The kept side of the line through `at` along `dir` (as ClipCorners keeps
// it), as a polygon reaching far past any pixel tested.
std::vector<Point> HalfPlane(Point at, Point dir, double side) {
  const Point along = Unit(dir), right{-along.y * side, along.x * side};
  constexpr double kFar = 1000;
  return {at - kFar * along, at + kFar * along, at + kFar * along + kFar * right,
          at - kFar * along + kFar * right};
}

double ShoelaceArea(const ConvexPolygon& poly) {
  double twice = 0;
  for (int i = 0; i < poly.count; ++i) twice += Cross(poly.at[i], poly.at[(i + 1) % poly.count]);
  return 0.5 * twice;
}

TEST(Clip, APixelCutByALineKeepsTheAreaOnItsSide) {
  // Pixel (2, 3) is [2, 3] x [3, 4]; side 1 keeps the right of the line's
  // travel on a y-down screen.
  const struct {
    const char* what;
    Point at, dir;
    double side, area;
  } cases[] = {
      {"a diagonal through two corners", {2, 3}, {1, 1}, 1, 0.5},
      {"the same, the other side", {2, 3}, {1, 1}, -1, 0.5},
      {"a quarter of the way down", {0, 3.25}, {1, 0}, 1, 0.75},
      {"a corner cut off", {2.25, 3}, {-1, 1}, 1, 1.0 / 32},
      {"the rest of it", {2.25, 3}, {-1, 1}, -1, 31.0 / 32},
      {"a line along its top edge", {5, 3}, {-1, 0}, -1, 1},
      {"a line along its top edge, the outside kept", {5, 3}, {-1, 0}, 1, 0},
      {"a line missing it, the pixel's side kept", {0, 10}, {1, 0}, -1, 1},
      {"a line missing it, the far side kept", {0, 10}, {1, 0}, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ConvexPolygon pixel = PixelSquare(2, 3);
    EXPECT_NEAR(ClippedArea(pixel, c.at, c.dir, c.side), c.area, 1e-12);
    EXPECT_NEAR(AreaInPixel(HalfPlane(c.at, c.dir, c.side), 2, 3), c.area, 1e-9) << "oracle";
    ConvexPolygon clipped = pixel;
    EXPECT_NEAR(ClipInPlace(clipped, c.at, c.dir, c.side), c.area, 1e-12);
    EXPECT_NEAR(ShoelaceArea(clipped), c.area, 1e-12);
    for (int i = 0; i < clipped.count; ++i)
      EXPECT_GE(c.side * Cross(c.dir, clipped.at[i] - c.at), -1e-12) << "corner " << i;
  }
}

TEST(Clip, CutsAgreeWithAnIndependentClipper) {
  // Random lines through and past a pixel, and random corners, cut by
  // WedgeIn and by two cuts in a row.
  std::mt19937 random(11);
  std::uniform_real_distribution<double> near(-0.5, 1.5), angle(0, 2 * 3.14159265358979);
  const int px = -3, py = 7;
  auto point = [&] { return Point{px + near(random), py + near(random)}; };
  auto direction = [&] {
    const double a = angle(random);
    return Point{std::cos(a), std::sin(a)};
  };
  for (int trial = 0; trial < 200; ++trial) {
    SCOPED_TRACE(trial);
    const Point at = point(), dir = direction();
    const double side = trial % 2 ? 1 : -1;
    ConvexPolygon piece = PixelSquare(px, py);
    EXPECT_NEAR(ClipInPlace(piece, at, dir, side), AreaInPixel(HalfPlane(at, dir, side), px, py),
                1e-9);
    // A corner from -> v -> to turning clockwise (side 1 keeps its inside)
    // or anticlockwise (side -1 does): the wedge between the line back to
    // `from` and the line on to `to`.
    const Point v = point(), in = direction(), out = direction();
    if (std::fabs(Cross(in, out)) < 0.05) continue;
    const double turn = Cross(in, out) > 0 ? 1 : -1;
    constexpr double kFar = 1000;
    const double truth = AreaInPixel({v, v + kFar * out, v - kFar * in}, px, py);
    EXPECT_NEAR(WedgeIn(px, py, v - in, v, v + out, turn), truth, 1e-7);
    ConvexPolygon wedge = PixelSquare(px, py);
    ClipInPlace(wedge, v, in, turn);
    EXPECT_NEAR(ClipInPlace(wedge, v, out, turn), truth, 1e-7);
  }
}

TEST(Clip, CornerWedgesOfKnownArea) {
  // Pixel (0, 0), a corner at its centre.
  const Point c{0.5, 0.5};
  const double r = std::sqrt(0.5);
  const struct {
    const char* what;
    Point from, to;
    double side, area;
  } cases[] = {
      // East, then south: clockwise on a y-down screen.
      {"a right angle's inside", c - Point{1, 0}, c + Point{0, 1}, 1, 0.25},
      {"the quarter left of both", c - Point{1, 0}, c + Point{0, 1}, -1, 0.25},
      // East, then back south-west: a turn of 135 degrees.
      {"a sharp corner's inside", c - Point{1, 0}, c + Point{-r, r}, 1, 0.125},
      // East, then north: anticlockwise, its inside kept by side -1.
      {"an anticlockwise corner's inside", c - Point{1, 0}, c + Point{0, -1}, -1, 0.25},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_NEAR(WedgeIn(0, 0, k.from, c, k.to, k.side), k.area, 1e-12);
  }
  // A corner far from the pixel: all of it or none.
  EXPECT_NEAR(WedgeIn(0, 0, {-10, -5}, {-5, -5}, {-5, 10}, 1), 0, 1e-12);
  EXPECT_NEAR(WedgeIn(0, 0, {-10, -5}, {10, -5}, {10, 10}, 1), 1, 1e-12);
}

}  // namespace
