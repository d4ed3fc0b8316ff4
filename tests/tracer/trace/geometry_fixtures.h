// Small bitmaps and outline measurements for the tests of the tracing stages.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bitmap.h"
#include "trace/lattice/decompose.h"
#include "tracing.h"

namespace geometry_test {

// '#' is foreground; every row the same length.
inline Bitmap FromRows(const std::vector<std::string>& rows) {
  // The first row alone sets the width; an empty list becomes a 0 x 0 request, so rows[0] is not
  // read when there is none.
  Bitmap b = MakeBitmap(static_cast<int>(rows.empty() ? 0 : rows[0].size()),
                        static_cast<int>(rows.size()));
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x)
      if (rows[y][x] == '#') SetPixel(b, x, y, true);
  return b;
}

// Upper bounds are exclusive: (2, 1, 5, 3) sets columns 2 to 4 of rows 1 and 2, six pixels.
// Passing false for `on` cuts a hole instead.
inline void FillRect(Bitmap& b, int x0, int y0, int x1, int y1, bool on = true) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) SetPixel(b, x, y, on);
}

// Pixels whose centres lie inside the circle.
inline void FillDisc(Bitmap& b, double cx, double cy, double r, bool on = true) {
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x) {
      const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
      // Strict, so a centre exactly on the circle stays out: radius 1 about (2, 2) takes just the
      // four pixels around that point. Pixels outside keep their value, which lets discs be
      // layered.
      if (dx * dx + dy * dy < r * r) SetPixel(b, x, y, on);
    }
}

inline Bitmap Noise(int width, int height, unsigned seed, double density = 0.5) {
  Bitmap b = MakeBitmap(width, height);
  // The seed and the row by row order of draws fix the picture; visiting pixels in another order
  // would give a different one for the same seed.
  std::mt19937 rng(seed);
  std::bernoulli_distribution on(density);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (on(rng)) SetPixel(b, x, y, true);
  return b;
}

inline std::int64_t CountForeground(const Bitmap& b) {
  std::int64_t count = 0;
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x) count += GetPixel(b, x, y);
  return count;
}

// Twice the shoelace area of a lattice path (y down).
inline std::int64_t DoubleArea(const Decomposition& d, const LatticePath& path) {
  std::int64_t twice = 0;
  const LatticePoint* p = d.points.data() + path.first;
  for (int k = 0; k < path.length; ++k) {
    const LatticePoint& a = p[k];
    const LatticePoint& b = p[(k + 1) % path.length];
    // Widened before multiplying, so large coordinates do not overflow int. The unit square (0,0),
    // (1,0), (1,1), (0,1) sums to 2: clockwise on screen is positive.
    twice += static_cast<std::int64_t>(a.x) * b.y - static_cast<std::int64_t>(b.x) * a.y;
  }
  return twice;
}

// Winding number of a lattice path around a point.
inline int Winding(const Decomposition& d, const LatticePath& path, double px, double py) {
  int winding = 0;
  const LatticePoint* p = d.points.data() + path.first;
  for (int k = 0; k < path.length; ++k) {
    const LatticePoint& a = p[k];
    const LatticePoint& b = p[(k + 1) % path.length];
    if (a.x != b.x || a.x <= px) continue;  // vertical steps right of the point
    const double lo = std::min(a.y, b.y), hi = std::max(a.y, b.y);
    // Counts crossings of a ray going right from the point, downward steps as +1, so a clockwise
    // path around it gives 1, agreeing in sign with DoubleArea. Both bounds are strict: py must
    // lie between lattice rows, as a pixel centre's does, or a crossing at a step's end is missed.
    if (py > lo && py < hi) winding += b.y > a.y ? 1 : -1;
  }
  return winding;
}

inline Point CubicPoint(Point p0, Point p1, Point p2, Point p3, double t) {
  const double s = 1 - t;
  const double a = s * s * s, b = 3 * s * s * t, c = 3 * s * t * t, e = t * t * t;
  return Point{a * p0.x + b * p1.x + c * p2.x + e * p3.x,
               a * p0.y + b * p1.y + c * p2.y + e * p3.y};
}

// The outline as a closed polyline, `steps` points per straight or curved piece.
inline std::vector<Point> Sample(const std::vector<Segment>& segments, int steps) {
  std::vector<Point> out;
  if (segments.empty()) return out;
  // Segments store only their ends, so the closed outline starts where its last segment stops.
  Point at = segments.back().end;
  for (const Segment& s : segments) {
    if (s.kind == SegmentKind::Corner) {
      // Stops short of t = 1, because the next piece emits that point as its own start. A corner
      // thus yields 2 * steps points and a curve yields steps, without duplicated joints.
      for (int k = 0; k < steps; ++k) {
        const double t = static_cast<double>(k) / steps;
        out.push_back({at.x + t * (s.c2.x - at.x), at.y + t * (s.c2.y - at.y)});
      }
      for (int k = 0; k < steps; ++k) {
        const double t = static_cast<double>(k) / steps;
        out.push_back({s.c2.x + t * (s.end.x - s.c2.x), s.c2.y + t * (s.end.y - s.c2.y)});
      }
    } else {
      for (int k = 0; k < steps; ++k)
        out.push_back(CubicPoint(at, s.c1, s.c2, s.end, static_cast<double>(k) / steps));
    }
    at = s.end;
  }
  return out;
}

// Same sign as DoubleArea. For a sampled curve this is the area within its chords, so a convex
// shape measures slightly small.
inline double PolylineArea(const std::vector<Point>& v) {
  double twice = 0;
  for (std::size_t k = 0; k < v.size(); ++k) {
    const Point& a = v[k];
    const Point& b = v[(k + 1) % v.size()];
    twice += a.x * b.y - b.x * a.y;
  }
  return twice / 2;
}

// Distance from q to the closed polyline.
inline double DistanceToPolyline(Point q, const std::vector<Point>& v) {
  // Holds the squared distance until the final root; with no points the result is a huge 1e150.
  double best = 1e300;
  for (std::size_t k = 0; k < v.size(); ++k) {
    const Point& a = v[k];
    const Point& b = v[(k + 1) % v.size()];
    const double ux = b.x - a.x, uy = b.y - a.y;
    const double len2 = ux * ux + uy * uy;
    double t = len2 > 0 ? ((q.x - a.x) * ux + (q.y - a.y) * uy) / len2 : 0;
    // Clamping keeps the nearest point on the edge: for (0,0) to (4,0) and q = (6,0), t drops from
    // 1.5 to 1 and the distance is 2.
    t = std::fmax(0.0, std::fmin(1.0, t));
    const double dx = a.x + t * ux - q.x, dy = a.y + t * uy - q.y;
    best = std::fmin(best, dx * dx + dy * dy);
  }
  return std::sqrt(best);
}

inline int CountKind(const std::vector<Segment>& segments, SegmentKind kind) {
  int count = 0;
  for (const Segment& s : segments) count += s.kind == kind;
  return count;
}

}  // namespace geometry_test
