// Pictures of exact coverage, and one path of such a picture carried through
// the tracing stages in the order the driver runs them, so that a test can
// stop before the stage it tests and hand it what it would be handed.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "bitmap.h"
#include "render/render.h"
#include "trace/grey/levels.h"
#include "trace/grey/sharp_corners.h"
#include "trace/grey/simplify_polygon.h"
#include "trace/grey/step_fit.h"
#include "trace/grey/step_points.h"
#include "trace/grey/thin_ends.h"
#include "trace/lattice/adjust.h"
#include "trace/lattice/decompose.h"
#include "trace/lattice/lattice_sums.h"
#include "trace/lattice/polygon.h"
#include "trace/lattice/refine.h"
#include "trace/lattice/smooth.h"
#include "tracing.h"

namespace grey_test {

// A picture of exact coverage: luma = paper + (ink - paper) coverage, and
// the bitmap it thresholds to at `threshold`.
struct GreyPicture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> luma;
  double threshold = 127.5;
  bool invert = false;

  GreyLevels Levels() const { return {luma.data(), width, height, threshold, invert}; }
  Bitmap Thresholded() const {
    Bitmap b = MakeBitmap(width, height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if ((luma[static_cast<std::size_t>(y) * width + x] < threshold) != invert)
          SetPixel(b, x, y, true);
    return b;
  }
};

inline GreyPicture Draw(const Tracing& shape, double ink = 0, double paper = 255) {
  GreyPicture g;
  g.width = shape.width;
  g.height = shape.height;
  const std::vector<float> c = RenderCoverage(shape, 1);
  for (float v : c)
    g.luma.push_back(static_cast<std::uint8_t>(std::lround(paper + (ink - paper) * v)));
  g.threshold = 0.5 * (ink + paper);
  g.invert = ink > paper;
  return g;
}

// A half disc below its diameter, clockwise on a y-down screen: two
// corners where the arc meets the diameter, two curves between them.
inline Outline HalfDisc(Point c, double r) {
  const double k = 0.5522847 * r;
  const Point east = c + Point{r, 0}, south = c + Point{0, r}, west = c - Point{r, 0};
  return {{{SegmentKind::Corner, east, east, east},
           {SegmentKind::Bezier, east + Point{0, k}, south + Point{k, 0}, south},
           {SegmentKind::Bezier, south - Point{k, 0}, west + Point{0, k}, west},
           {SegmentKind::Corner, west, west, c}},
          1,
          -1,
          0};
}

// A bar 18.2 px long and `width` wide, centred on (cx, 19.8) and turned by
// `angle`, its ends cut square.
struct Bar {
  double width, angle, cx;
  std::vector<Point> Corners() const {
    const double c = std::cos(angle), s = std::sin(angle), h = width / 2;
    std::vector<Point> v;
    for (const auto& [u, w] : {std::pair{-9.1, -h}, {9.1, -h}, {9.1, h}, {-9.1, h}})
      v.push_back({cx + c * u - s * w, 19.8 + s * u + c * w});
    return v;
  }
};

// The distance from q to the nearest corner of the outline.
inline double NearestCorner(const std::vector<Segment>& segments, Point q) {
  double nearest = 1e9;
  for (const Segment& s : segments)
    if (s.kind == SegmentKind::Corner)
      nearest = std::min(nearest, std::hypot(s.c2.x - q.x, s.c2.y - q.y));
  return nearest;
}

// The farthest of the true corners from the outline's corners.
inline double FarthestTrueCorner(const std::vector<Segment>& segments,
                                 const std::vector<Point>& truth) {
  double farthest = 0;
  for (const Point& q : truth) farthest = std::max(farthest, NearestCorner(segments, q));
  return farthest;
}

// The one path of a picture, each stage's output kept for the next.
struct GreyPath {
  Decomposition d;
  StepPoints steps;
  bool placed = false;  // whether the greys moved any step
  PathPolygon polygon;
  std::vector<Line> fits;
  std::vector<Segment> segments;
  std::vector<std::int32_t> origins;

  const LatticePoint* Points() const { return d.points.data() + d.paths[0].first; }
  int Length() const { return d.paths[0].length; }
  std::vector<std::int32_t>& Vertices() { return polygon.vertices; }
  Point Lattice(std::int32_t k) const {
    const LatticePoint q = Points()[k];
    return {static_cast<double>(q.x), static_cast<double>(q.y)};
  }

  // The polygon made again by the step points.
  void Simplify() {
    SimplifyScratch scratch;
    SimplifyGreyPolygon(steps, Length(), Points(), polygon.vertices, fits, scratch);
  }
  // Edge lines, vertices, corners and curves, fitted onto the edge.
  void Smooth(double alphamax = 1.0) {
    const LatticePoint* p = Points();
    const int n = Length();
    EdgeLinesOfFits(p, n, steps, fits, polygon);
    PlaceVertices(p, polygon);
    LatticeVertices(p, polygon);
    SmoothPolygon(polygon.placed, BoxShape(steps, polygon), alphamax, segments);
    RefineScratch scratch;
    RefineOutline(p, n, steps, alphamax, polygon, segments, scratch);
  }
  void MarkCorners(double alphamax = 1.0) {
    CornerScratch scratch;
    MarkSharpCorners(steps, Length(), Points(), polygon.vertices, fits, alphamax, segments,
                     scratch);
  }
  void FitCurves() {
    StepFitScratch scratch;
    FitCurvesToSteps(steps, Length(), polygon.vertices, segments, scratch);
  }
  void SplitEnds() {
    ThinEndScratch scratch;
    SplitThinEnds(steps, Length(), Points(), polygon.vertices, fits, segments, origins, scratch);
  }
  // Every stage up to the thin ends, as the driver runs them.
  void UpToThinEnds(double alphamax = 1.0) {
    Simplify();
    Smooth(alphamax);
    MarkCorners(alphamax);
    FitCurves();
  }
};

// The picture's one path, its step points placed and its lattice polygon
// found: what the grey polygon stages start from.
inline GreyPath PathOf(const GreyPicture& g) {
  GreyPath path;
  Bitmap b = g.Thresholded();
  path.d = Decompose(b, 0, TurnPolicy::Minority, 1);
  EXPECT_EQ(path.d.paths.size(), 1u);
  if (path.d.paths.empty()) return path;
  LatticeSums sums;
  PolygonScratch search;
  ComputeLatticeSums(path.Points(), path.Length(), sums);
  FindOptimalPolygon(path.Points(), path.Length(), sums, search, path.polygon.vertices);
  OffsetScratch scratch;
  path.placed = PlaceStepPoints(path.Points(), path.Length(), g.Levels(), scratch, path.steps);
  return path;
}

}  // namespace grey_test
