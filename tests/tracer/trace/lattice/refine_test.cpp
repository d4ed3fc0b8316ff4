/*
 * Checks that RefineOutline brings a smoothed outline closer to the shape behind the pixels, and
 * leaves outlines made of corners as they were. Smoothed runs the tracing stages up to the first
 * curves and keeps their results in a Stages. Refine then changes that same object in place, so a
 * test has to measure or copy what it wants to compare between the two calls. Discs, a spike and
 * stars of known geometry give the true shape to measure against.
 */
#include "trace/lattice/refine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "trace/geometry_fixtures.h"
#include "trace/lattice/polygon.h"
#include "trace/lattice/smooth.h"
#include "trace/trace.h"

namespace {

using geometry_test::FillDisc;
using geometry_test::FillRect;
using geometry_test::Sample;

// Passed by reference and not copied: adjusted is another name for this object's polygon.placed,
// and in a copy it would still refer to the source's polygon.
struct Stages {
  Decomposition d;
  LatticeSums sums;
  PolygonScratch search;
  PathPolygon polygon;
  std::vector<Point>& adjusted = polygon.placed;
  std::vector<Segment> segments;
};

// The first path of `b` up to smoothing, as tracing makes it.
void Smoothed(Bitmap b, Stages& s) {
  s.d = Decompose(b, 0, TurnPolicy::Minority, 1);
  // Without a path there is nothing for p to point at, so the assertion returns before paths[0] is
  // read.
  ASSERT_FALSE(s.d.paths.empty());
  const LatticePoint* p = s.d.points.data() + s.d.paths[0].first;
  const int n = s.d.paths[0].length;
  // The order matters: the sums feed both the polygon search and the line fit, the search fills
  // the vertices, and smoothing reads adjusted, so the vertices must have been placed by then.
  ComputeLatticeSums(p, n, s.sums);
  FindOptimalPolygon(p, n, s.sums, s.search, s.polygon.vertices);
  FitEdgeLines(p, n, s.sums, s.polygon);
  PlaceVertices(p, s.polygon);
  SmoothPolygon(s.adjusted, 1.0, s.segments);
}

// Needs a Stages already filled by Smoothed. The 1.0 handed to RefineOutline is the same value
// that Smoothed gives SmoothPolygon.
void Refine(Stages& s) {
  RefineScratch scratch;
  EdgeSamples midpoints;
  const LatticePoint* p = s.d.points.data() + s.d.paths[0].first;
  MidpointSamples(p, s.d.paths[0].length, midpoints);
  RefineOutline(p, s.d.paths[0].length, midpoints, 1.0, s.polygon, s.segments, scratch);
}

// Mean and root-mean-square of the outline's distance from the circle,
// positive outside.
void RadialError(const std::vector<Segment>& segments, double cx, double cy, double r, double& mean,
                 double& rms) {
  const std::vector<Point> points = Sample(segments, 16);
  double sum = 0, squares = 0;
  for (const Point& q : points) {
    // The error is signed, so points inside and outside cancel in the mean but not in the squares:
    // -0.1 and 0.1 give mean 0 and rms 0.1.
    const double e = std::hypot(q.x - cx, q.y - cy) - r;
    sum += e;
    squares += e * e;
  }
  // Both divisions need at least one sampled point.
  mean = sum / static_cast<double>(points.size());
  rms = std::sqrt(squares / static_cast<double>(points.size()));
}

TEST(Refine, DiscOutlinesComeToLieOnTheirCircle) {
  // Unrefined, these outlines lie 0.07 to 0.17 pixels inside their circle
  // on average.
  struct Case {
    double cx, cy, r;
  };
  const Case cases[] = {{20.3, 20.17, 5},   {30.8, 30.3, 6.3},   {20.45, 19.6, 8},
                        {30.25, 29.6, 9.6}, {30.1, 30.35, 12.4}, {40.1, 41.3, 17.2},
                        {40.7, 40.2, 25},   {41, 41, 30.5}};
  double spreadBefore = 0, spreadAfter = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.r);
    Bitmap b = MakeBitmap(82, 82);
    FillDisc(b, c.cx, c.cy, c.r);
    Stages s;
    Smoothed(b, s);
    double m0 = 0, r0 = 0;
    RadialError(s.segments, c.cx, c.cy, c.r, m0, r0);
    // Confirms that the outline starts out inside the circle, so a small mean afterwards is a gain
    // and not where it began.
    EXPECT_LT(m0, -0.05);
    Refine(s);
    double mean = 0, rms = 0;
    RadialError(s.segments, c.cx, c.cy, c.r, mean, rms);
    EXPECT_LT(std::fabs(mean), 0.06);
    spreadBefore += r0;
    spreadAfter += rms;
  }
  // The rms is summed over all the discs, so a single one may gain little as long as the total
  // falls by more than a tenth.
  EXPECT_LT(spreadAfter, 0.9 * spreadBefore);
}

TEST(Refine, LeavesCornersAndStraightEdgesAlone) {
  // A rectangle and a diamond are all corners: no gentle bend to fit.
  Bitmap rect = MakeBitmap(20, 20);
  FillRect(rect, 3, 4, 15, 12);
  Bitmap diamond = MakeBitmap(30, 30);
  for (int y = 0; y < 24; ++y) {
    // Half widths climb from 1 at y = 0 to 12 at y = 11, stay 12 at y = 12 and fall back to 1 at y
    // = 23, so rows are 2 to 24 pixels wide.
    const int half = y < 12 ? y + 1 : 24 - y;
    FillRect(diamond, 15 - half, y + 3, 15 + half, y + 4);
  }
  for (const Bitmap* b : {&rect, &diamond}) {
    Stages s;
    Smoothed(*b, s);
    ASSERT_EQ(geometry_test::CountKind(s.segments, SegmentKind::Corner),
              static_cast<int>(s.segments.size()));
    const std::vector<Segment> before = s.segments;
    Refine(s);
    ASSERT_EQ(s.segments.size(), before.size());
    for (std::size_t k = 0; k < before.size(); ++k) {
      // EXPECT_EQ compares the doubles exactly, so even a shift the size of a rounding error
      // fails.
      EXPECT_EQ(s.segments[k].end.x, before[k].end.x);
      EXPECT_EQ(s.segments[k].end.y, before[k].end.y);
      EXPECT_EQ(s.segments[k].c2.x, before[k].c2.x);
      EXPECT_EQ(s.segments[k].c2.y, before[k].c2.y);
    }
  }
}

// Pixels whose centres lie inside the polygon (even-odd).
Bitmap FillPolygon(int size, const std::vector<Point>& polygon) {
  Bitmap b = MakeBitmap(size, size);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const double cx = x + 0.5, cy = y + 0.5;
      bool inside = false;
      for (std::size_t k = 0; k < polygon.size(); ++k) {
        const Point& a = polygon[k];
        const Point& c = polygon[(k + 1) % polygon.size()];
        // Counts the sides crossed to the right of the centre. Comparing with > at both ends
        // counts a vertex on the row once and skips level sides, which would divide by zero. For
        // the spike below at cy = 15.5 the crossings are near 6.24 and 17.58, so pixels 6 to 17
        // are filled.
        if ((a.y > cy) != (c.y > cy) && cx < a.x + (cy - a.y) / (c.y - a.y) * (c.x - a.x))
          inside = !inside;
      }
      if (inside) SetPixel(b, x, y, true);
    }
  return b;
}

// Mean distance from points along the polygon's sides to the outline.
double MeanDistanceFromSides(const std::vector<Point>& polygon,
                             const std::vector<Segment>& segments) {
  const std::vector<Point> outline = Sample(segments, 16);
  double sum = 0;
  int count = 0;
  for (std::size_t k = 0; k < polygon.size(); ++k) {
    const Point& a = polygon[k];
    const Point& c = polygon[(k + 1) % polygon.size()];
    for (int i = 0; i < 50; ++i) {
      // f stops at 0.98, leaving the end point to the next side so that no vertex counts twice.
      const double f = i / 50.0;
      sum += geometry_test::DistanceToPolyline({a.x + f * (c.x - a.x), a.y + f * (c.y - a.y)},
                                               outline);
      ++count;
    }
  }
  return sum / count;
}

TEST(Refine, SharpTipsReachTowardsWhereTheirSidesMeet) {
  // A spike of 30 degrees: its last pixels hold less and less of it, so its
  // apex lies beyond the lattice point the polygon turns at.
  const Point apex{33.3, 20.2};
  const std::vector<Point> spike = {{6.2, 12.1}, apex, {6.4, 28.3}};
  Stages s;
  Smoothed(FillPolygon(40, spike), s);
  // Distance from the apex to the nearest corner, read from the current segments at each call.
  // With no corner it stays 1e300, which the assertion below rules out for the starting outline.
  auto tip = [&] {
    double best = 1e300;
    for (const Segment& g : s.segments)
      if (g.kind == SegmentKind::Corner)
        best = std::min(best, std::hypot(g.c2.x - apex.x, g.c2.y - apex.y));
    return best;
  };
  const double before = tip();
  ASSERT_LT(before, 1e300);
  Refine(s);
  EXPECT_LT(tip(), before - 0.2);
}

TEST(Refine, CurvesBendFurtherOnlyWhereTheirPixelsSayItAndComeCloser) {
  // Five-pointed stars of radius 8 to 12 at several turns: one may come out
  // a little worse, the set clearly better.
  double before = 0, after = 0;
  int compared = 0;
  for (int q = 0; q < 12; ++q) {
    SCOPED_TRACE(q);
    std::vector<Point> star;
    const double radius = 8 + q % 5;
    for (int k = 0; k < 10; ++k) {
      // Odd k gives the inner points at 0.45 of the radius. The star repeats every 2 * pi / 5,
      // about 1.26, so the turns from 0 to 1.1 all differ.
      const double a = 0.1 * q + std::numbers::pi * k / 5, r = k % 2 ? 0.45 * radius : radius;
      star.push_back({20.2 + 0.03 * q + r * std::cos(a), 19.7 + r * std::sin(a)});
    }
    Stages s;
    Smoothed(FillPolygon(40, star), s);
    const std::vector<Segment> smoothed = s.segments;
    // A real copy is needed, as adjusted follows polygon.placed when refining moves the vertices.
    const std::vector<Point> placed = s.adjusted;
    before += MeanDistanceFromSides(star, s.segments);
    Refine(s);
    after += MeanDistanceFromSides(star, s.segments);
    const int m = static_cast<int>(s.segments.size());
    auto same = [](Point a, Point b) { return a.x == b.x && a.y == b.y; };
    for (int t = 0; t < m; ++t) {
      ASSERT_EQ(s.segments[t].kind, smoothed[t].kind);
      if (s.segments[t].kind != SegmentKind::Bezier) continue;
      // Fraction of the way from the curve's start to its vertex.
      auto fraction = [&](const std::vector<Segment>& g, const std::vector<Point>& v) {
        // A segment starts where the one before it ends; t = 0 wraps round to segment m - 1.
        const Point m1 = g[(t + m - 1) % m].end;
        // With the start at (0, 0), the vertex at (10, 0) and c1 at (7, 0), the fraction is 0.7.
        return std::hypot(g[t].c1.x - m1.x, g[t].c1.y - m1.y) /
               std::hypot(v[t].x - m1.x, v[t].y - m1.y);
      };
      EXPECT_LE(fraction(s.segments, s.adjusted), 4.0 / 3.0 + 1e-9);
      // Where the curve's ends and vertex stayed, it bends no less than
      // before.
      if (same(placed[t], s.adjusted[t]) && same(smoothed[t].end, s.segments[t].end) &&
          same(smoothed[(t + m - 1) % m].end, s.segments[(t + m - 1) % m].end)) {
        EXPECT_GE(fraction(s.segments, s.adjusted), fraction(smoothed, placed) - 1e-12) << t;
        ++compared;
      }
    }
  }
  // Had every curve moved, the comparison above would never have run and would prove nothing.
  EXPECT_GT(compared, 0);
  EXPECT_LT(after, 0.95 * before);
}

}  // namespace
