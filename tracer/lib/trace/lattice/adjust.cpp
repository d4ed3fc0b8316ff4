/*
 * Turns a path's polygon into one line per edge and one point per vertex. FitEdgeLines or
 * EdgeLinesOfFits fills polygon.lines, and PlaceVertices then puts each vertex where its two
 * edges' lines come closest. So one of the first two must run before any vertex is placed, with
 * the same p, since the lines are measured from p[0]. LatticeVertices needs only the vertex
 * indices.
 */
#include "trace/lattice/adjust.h"

#include <algorithm>
#include <cmath>

namespace {

// The line through `at` with unit normal (nx, ny), in the lattice path's
// frame: its distance from the path's first point.
EdgeLine LineThrough(const LatticePoint* p, double nx, double ny, Point at) {
  EdgeLine line;
  line.nx = nx;
  line.ny = ny;
  const Point a = at - Point{static_cast<double>(p[0].x), static_cast<double>(p[0].y)};
  line.d = line.nx * a.x + line.ny * a.y;
  return line;
}

// Takes moments about p[i] rather than p[0], so the mean (mx, my) is an offset from p[i]. j may
// reach n or more on the closing edge.
EdgeLine FitLine(const LatticePoint* p, int n, const LatticeSums& sums, int i, int j) {
  const double ax = p[i].x - p[0].x, ay = p[i].y - p[0].y;
  const RunMoments m =
      MomentsAbout(sums, i, j, static_cast<std::int64_t>(ax), static_cast<std::int64_t>(ay));
  const double c = static_cast<double>(m.count);
  const double mx = m.sx / c, my = m.sy / c;
  const double a = m.sxx / c - mx * mx, b = m.sxy / c - mx * my, e = m.syy / c - my * my;
  // Principal axis of the covariance [[a, b], [b, e]].
  const double lambda = 0.5 * (a + e) + std::sqrt(0.25 * (a - e) * (a - e) + b * b);
  // Both (lambda - e, b) and (b, lambda - a) lie along the axis, but one vanishes when the run is
  // axis-aligned, so the longer is used. A vertical run with a = 0, b = 0, e = 2 has lambda = 2:
  // the first is (0, 0), the second (0, 2).
  double dx = lambda - e, dy = b;
  const double ox = b, oy = lambda - a;
  if (ox * ox + oy * oy > dx * dx + dy * dy) {
    dx = ox;
    dy = oy;
  }
  double len = std::hypot(dx, dy);
  if (len < 1e-12) {
    // No spread at all cannot happen for two or more distinct points; keep
    // the chord's direction should rounding leave nothing.
    const LatticePoint& q = p[j % n];
    dx = q.x - p[i].x;
    dy = q.y - p[i].y;
    len = std::hypot(dx, dy);
  }
  EdgeLine line;
  line.nx = -dy / len;
  line.ny = dx / len;
  // Passes the line through the run's mean point, taken back to the frame of p[0].
  line.d = line.nx * (ax + mx) + line.ny * (ay + my);
  return line;
}

// Sum of squared distances to two lines, as a quadratic form in (x, y).
struct Quadratic {
  // x and y hold half the linear coefficients; At doubles them. The line x = 2 adds xx = 1, x =
  // -2, c = 4, so At(5, 0) = 25 - 20 + 4 = 9.
  double xx = 0, xy = 0, yy = 0, x = 0, y = 0, c = 0;
  void Add(const EdgeLine& l) {
    xx += l.nx * l.nx;
    xy += l.nx * l.ny;
    yy += l.ny * l.ny;
    x -= l.d * l.nx;
    y -= l.d * l.ny;
    c += l.d * l.d;
  }
  double At(double px, double py) const {
    return xx * px * px + 2 * xy * px * py + yy * py * py + 2 * x * px + 2 * y * py + c;
  }
};

// Minimum of q on the segment from (x0, y0) to (x1, y1).
void MinimiseOnSegment(const Quadratic& q, double x0, double y0, double x1, double y1, double& bx,
                       double& by, double& best) {
  const double ux = x1 - x0, uy = y1 - y0;
  const double curvature = q.xx * ux * ux + 2 * q.xy * ux * uy + q.yy * uy * uy;
  // Half the derivative at the segment's start; curvature is likewise half the second derivative,
  // so the halves cancel in t.
  const double slope = (q.xx * x0 + q.xy * y0 + q.x) * ux + (q.xy * x0 + q.yy * y0 + q.y) * uy;
  double t = curvature > 1e-12 ? -slope / curvature : 0;
  t = std::clamp(t, 0.0, 1.0);
  for (double s : {t, 0.0, 1.0}) {
    const double px = x0 + s * ux, py = y0 + s * uy;
    const double v = q.At(px, py);
    // best, bx and by carry over between calls, so a later side wins only when strictly better.
    if (v < best) {
      best = v;
      bx = px;
      by = py;
    }
  }
}

}  // namespace

void LatticeVertices(const LatticePoint* p, PathPolygon& polygon) {
  polygon.lattice.resize(polygon.vertices.size());
  for (std::size_t t = 0; t < polygon.vertices.size(); ++t) {
    const LatticePoint q = p[polygon.vertices[t]];
    polygon.lattice[t] = Point{static_cast<double>(q.x), static_cast<double>(q.y)};
  }
}

void FitEdgeLines(const LatticePoint* p, int n, const LatticeSums& sums, PathPolygon& polygon) {
  const std::vector<std::int32_t>& vertices = polygon.vertices;
  const int m = static_cast<int>(vertices.size());
  polygon.lines.resize(static_cast<std::size_t>(m));
  for (int t = 0; t < m; ++t) {
    const int i = vertices[t];
    // The closing edge ends at vertex 0 one lap on, keeping j above i: with n = 12 and vertices 0,
    // 4, 9 it runs from 9 to 12.
    const int j = t + 1 < m ? vertices[t + 1] : vertices[0] + n;
    polygon.lines[t] = FitLine(p, n, sums, i, j);
  }
}

void EdgeLinesOfFits(const LatticePoint* p, int n, const EdgeSamples& samples,
                     const std::vector<Line>& fits, PathPolygon& polygon) {
  const std::vector<std::int32_t>& vertices = polygon.vertices;
  const int m = static_cast<int>(vertices.size());
  polygon.lines.resize(static_cast<std::size_t>(m));
  for (int t = 0; t < m; ++t) {
    const int i = vertices[t];
    const int j = t + 1 < m ? vertices[t + 1] : vertices[0] + n;
    const Line& fit = fits[t];
    if (fit.ok) {
      polygon.lines[t] = LineThrough(p, -fit.dir.y, fit.dir.x, fit.at);
      continue;
    }
    const LatticePoint& q = p[j % n];
    // The chord's ends must be different points, or len is zero.
    const double dx = q.x - p[i].x, dy = q.y - p[i].y, len = std::hypot(dx, dy);
    polygon.lines[t] = LineThrough(p, -dy / len, dx / len, samples.at[i % n]);
  }
}

Point PlaceVertex(const LatticePoint* p, const PathPolygon& polygon, int t, double half) {
  const std::vector<std::int32_t>& vertices = polygon.vertices;
  const std::vector<EdgeLine>& lines = polygon.lines;
  const int m = static_cast<int>(vertices.size());
  const LatticePoint& v = p[vertices[t]];
  // Work relative to the lattice vertex: the box is then [-half, half]^2.
  const double vx = v.x - p[0].x, vy = v.y - p[0].y;
  Quadratic q;
  for (const EdgeLine* l : {&lines[(t + m - 1) % m], &lines[t]}) {
    EdgeLine r = *l;
    // Moving the origin to the lattice vertex changes only d, by the normal's product with the
    // shift.
    r.d -= r.nx * vx + r.ny * vy;
    q.Add(r);
  }
  // For two unit normals this is the squared sine of the angle between the lines. Above the
  // threshold, the minimum is their crossing point.
  const double det = q.xx * q.yy - q.xy * q.xy;
  double x = 0, y = 0;
  if (det > 1e-9) {
    x = (-q.x * q.yy + q.y * q.xy) / det;
    y = (-q.y * q.xx + q.x * q.xy) / det;
  } else {
    // Parallel lines: their mean line, at the foot from the lattice vertex.
    const double nx = q.xx + q.yy > 0 ? std::sqrt(q.xx / (q.xx + q.yy)) : 1;
    // The squares lose the normal's sign; nx is taken as non-negative and xy tells whether ny
    // opposes it.
    const double ny =
        q.xy >= 0 ? std::sqrt(q.yy / (q.xx + q.yy)) : -std::sqrt(q.yy / (q.xx + q.yy));
    // Opposite normals still average properly: (1, 0) with d = 0.2 and (-1, 0) with d = -0.4 give
    // q.x = -0.6, hence 0.3.
    const double d = -(q.x * nx + q.y * ny) / (q.xx + q.yy);
    x = nx * d;
    y = ny * d;
  }
  const double h = half;
  if (std::fabs(x) > h || std::fabs(y) > h) {
    // The form is convex, so with its minimum outside the box, the least value within lies on the
    // border and four sides suffice.
    double best = 1e300, bx = 0, by = 0;
    MinimiseOnSegment(q, -h, -h, h, -h, bx, by, best);
    MinimiseOnSegment(q, h, -h, h, h, bx, by, best);
    MinimiseOnSegment(q, h, h, -h, h, bx, by, best);
    MinimiseOnSegment(q, -h, h, -h, -h, bx, by, best);
    x = bx;
    y = by;
  }
  return Point{v.x + x, v.y + y};
}

void PlaceVertices(const LatticePoint* p, PathPolygon& polygon) {
  const int m = static_cast<int>(polygon.vertices.size());
  polygon.placed.resize(static_cast<std::size_t>(m));
  // Reads only lines and lattice points, never other placed vertices, so the order does not
  // matter.
  for (int t = 0; t < m; ++t) polygon.placed[t] = PlaceVertex(p, polygon, t);
}
