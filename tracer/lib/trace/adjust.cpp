#include "trace/adjust.h"

#include <algorithm>
#include <cmath>

namespace {

using Line = EdgeLine;

Line FitLine(const LatticePoint* p, int n, const LatticeSums& sums, int i, int j) {
  const double ax = p[i].x - p[0].x, ay = p[i].y - p[0].y;
  const RunMoments m =
      MomentsAbout(sums, i, j, static_cast<std::int64_t>(ax), static_cast<std::int64_t>(ay));
  const double c = static_cast<double>(m.count);
  const double mx = m.sx / c, my = m.sy / c;
  const double a = m.sxx / c - mx * mx, b = m.sxy / c - mx * my, e = m.syy / c - my * my;
  // Principal axis of the covariance [[a, b], [b, e]].
  const double lambda = 0.5 * (a + e) + std::sqrt(0.25 * (a - e) * (a - e) + b * b);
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
  Line line;
  line.nx = -dy / len;
  line.ny = dx / len;
  line.d = line.nx * (ax + mx) + line.ny * (ay + my);
  return line;
}

// Sum of squared distances to two lines, as a quadratic form in (x, y).
struct Quadratic {
  double xx = 0, xy = 0, yy = 0, x = 0, y = 0, c = 0;
  void Add(const Line& l) {
    xx += l.nx * l.nx;
    xy += l.nx * l.ny;
    yy += l.ny * l.ny;
    x -= l.d * l.nx;
    y -= l.d * l.ny;
    c += l.d * l.d;
  }
  double At(Point p) const {
    return xx * p.x * p.x + 2 * xy * p.x * p.y + yy * p.y * p.y + 2 * x * p.x + 2 * y * p.y + c;
  }
};

// Lowers `best` to the minimum of q on the segment from a to b, if less,
// with `at` where it lies.
void MinimiseOnSegment(const Quadratic& q, Point a, Point b, Point& at, double& best) {
  const Point u = b - a;
  const double curvature = q.xx * u.x * u.x + 2 * q.xy * u.x * u.y + q.yy * u.y * u.y;
  const double slope =
      (q.xx * a.x + q.xy * a.y + q.x) * u.x + (q.xy * a.x + q.yy * a.y + q.y) * u.y;
  double t = curvature > 1e-12 ? -slope / curvature : 0;
  t = std::clamp(t, 0.0, 1.0);
  for (double s : {t, 0.0, 1.0}) {
    const Point p = a + s * u;
    const double v = q.At(p);
    if (v < best) {
      best = v;
      at = p;
    }
  }
}

}  // namespace

void FitEdgeLines(const LatticePoint* p, int n, const LatticeSums& sums,
                  const std::vector<std::int32_t>& vertices, std::vector<EdgeLine>& lines) {
  const int m = static_cast<int>(vertices.size());
  lines.resize(static_cast<std::size_t>(m));
  for (int t = 0; t < m; ++t) {
    const int i = vertices[t];
    const int j = t + 1 < m ? vertices[t + 1] : vertices[0] + n;
    lines[t] = FitLine(p, n, sums, i, j);
  }
}

Point PlaceVertex(const LatticePoint* p, const std::vector<std::int32_t>& vertices,
                  const std::vector<EdgeLine>& lines, int t, double half) {
  const int m = static_cast<int>(vertices.size());
  const LatticePoint& v = p[vertices[t]];
  // Work relative to the lattice vertex: the box is then [-half, half]^2.
  const double vx = v.x - p[0].x, vy = v.y - p[0].y;
  Quadratic q;
  for (const Line* l : {&lines[(t + m - 1) % m], &lines[t]}) {
    Line r = *l;
    r.d -= r.nx * vx + r.ny * vy;
    q.Add(r);
  }
  const double det = q.xx * q.yy - q.xy * q.xy;
  double x = 0, y = 0;
  if (det > 1e-9) {
    x = (-q.x * q.yy + q.y * q.xy) / det;
    y = (-q.y * q.xx + q.x * q.xy) / det;
  } else {
    // Parallel lines: their mean line, at the foot from the lattice vertex.
    const double nx = q.xx + q.yy > 0 ? std::sqrt(q.xx / (q.xx + q.yy)) : 1;
    const double ny =
        q.xy >= 0 ? std::sqrt(q.yy / (q.xx + q.yy)) : -std::sqrt(q.yy / (q.xx + q.yy));
    const double d = -(q.x * nx + q.y * ny) / (q.xx + q.yy);
    x = nx * d;
    y = ny * d;
  }
  const double h = half;
  if (std::fabs(x) > h || std::fabs(y) > h) {
    // Round the square's sides in turn.
    const Point corners[4] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
    double best = 1e300;
    Point at;
    for (int k = 0; k < 4; ++k) MinimiseOnSegment(q, corners[k], corners[(k + 1) % 4], at, best);
    x = at.x;
    y = at.y;
  }
  return Point{v.x + x, v.y + y};
}

void PlaceVertices(const LatticePoint* p, const std::vector<std::int32_t>& vertices,
                   const std::vector<EdgeLine>& lines, std::vector<Point>& adjusted) {
  const int m = static_cast<int>(vertices.size());
  adjusted.resize(static_cast<std::size_t>(m));
  for (int t = 0; t < m; ++t) adjusted[t] = PlaceVertex(p, vertices, lines, t);
}
