#include "rounded.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "shapes.h"

namespace bench {

namespace {

Point Rotate(Point v, double a) {
  const double c = std::cos(a), s = std::sin(a);
  return {c * v.x - s * v.y, s * v.x + c * v.y};
}

double Length(Point v) { return std::hypot(v.x, v.y); }

// The turn from the edge into vertex i to the edge out of it: positive
// towards a clockwise (y-down) turn.
double Turn(const std::vector<Point>& v, std::size_t i) {
  const std::size_t n = v.size();
  const Point a = Unit(v[i] - v[(i + n - 1) % n]), b = Unit(v[(i + 1) % n] - v[i]);
  return std::atan2(Cross(a, b), Dot(a, b));
}

// The arc from `from`, heading `heading`, turning `turn` on a circle of
// `radius`, as cubics of at most a quarter turn each.
void AppendArc(Outline& o, Point from, Point heading, double turn, double radius) {
  const int pieces =
      std::max(1, static_cast<int>(std::ceil(std::fabs(turn) / (std::numbers::pi / 2) - 1e-9)));
  const double step = turn / pieces;
  const double arm = 4.0 / 3.0 * std::tan(std::fabs(step) / 4) * radius;
  const Point normal = turn > 0 ? Point{-heading.y, heading.x} : Point{heading.y, -heading.x};
  const Point centre = from + radius * normal;
  Point p = from, t = heading;
  for (int i = 0; i < pieces; ++i) {
    const Point t2 = Rotate(t, step);
    const Point p2 = centre + Rotate(p - centre, step);
    o.segments.push_back(Cubic(p + arm * t, p2 - arm * t2, p2));
    p = p2;
    t = t2;
  }
}

}  // namespace

Outline RoundedPolygon(const std::vector<Point>& v, double radius, std::vector<CornerSite>& sites) {
  const std::size_t n = v.size();
  // How far from each vertex the rounding reaches along its edges; held so
  // that the two roundings of an edge use at most 90 % of it.
  std::vector<double> turn(n), reach(n), r(n, radius);
  for (std::size_t i = 0; i < n; ++i) {
    turn[i] = Turn(v, i);
    reach[i] = radius * std::tan(std::fabs(turn[i]) / 2);
  }
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t j = (i + 1) % n;
    const double room = 0.9 * Length(v[j] - v[i]);
    if (reach[i] + reach[j] > room) {
      const double f = room / (reach[i] + reach[j]);
      reach[i] *= f;
      reach[j] *= f;
    }
  }
  Outline o;
  for (std::size_t i = 0; i < n; ++i) {
    const Point a = Unit(v[i] - v[(i + n - 1) % n]), b = Unit(v[(i + 1) % n] - v[i]);
    r[i] = reach[i] / std::max(1e-12, std::tan(std::fabs(turn[i]) / 2));
    CornerSite site;
    site.vertex = v[i];
    site.in = v[i] - reach[i] * a;
    site.out = v[i] + reach[i] * b;
    site.radius = radius > 0 ? r[i] : 0;
    site.convex = turn[i] > 0;
    sites.push_back(site);
    o.segments.push_back(Line(site.in));
    if (radius > 0) AppendArc(o, site.in, a, turn[i], r[i]);
  }
  // The outline starts where its last segment ends, the last corner's
  // rounding, so the first line runs from there to the first corner's.
  return o;
}

std::vector<int> CornerWindow(const CornerSite& site, double margin, int scale, int width,
                              int height) {
  const Point t[3] = {site.vertex, site.in, site.out};
  double left = t[0].x, right = t[0].x, top = t[0].y, bottom = t[0].y;
  for (const Point& p : t) {
    left = std::min(left, p.x);
    right = std::max(right, p.x);
    top = std::min(top, p.y);
    bottom = std::max(bottom, p.y);
  }
  auto segment = [](Point p, Point a, Point b) {
    const Point d = b - a;
    const double len2 = Dot(d, d);
    const double s = len2 > 0 ? std::clamp(Dot(p - a, d) / len2, 0.0, 1.0) : 0.0;
    return Length(p - (a + s * d));
  };
  auto distance = [&](Point p) {
    const double c0 = Cross(t[1] - t[0], p - t[0]), c1 = Cross(t[2] - t[1], p - t[1]),
                 c2 = Cross(t[0] - t[2], p - t[2]);
    const bool inside = (c0 >= 0 && c1 >= 0 && c2 >= 0) || (c0 <= 0 && c1 <= 0 && c2 <= 0);
    const double area = std::fabs(Cross(t[1] - t[0], t[2] - t[0]));
    if (inside && area > 1e-12) return 0.0;
    return std::min({segment(p, t[0], t[1]), segment(p, t[1], t[2]), segment(p, t[2], t[0])});
  };
  std::vector<int> pixels;
  const int x0 = std::max(0, static_cast<int>(std::floor((left - margin) * scale)));
  const int x1 = std::min(width - 1, static_cast<int>(std::ceil((right + margin) * scale)));
  const int y0 = std::max(0, static_cast<int>(std::floor((top - margin) * scale)));
  const int y1 = std::min(height - 1, static_cast<int>(std::ceil((bottom + margin) * scale)));
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
      if (distance({(x + 0.5) / scale, (y + 0.5) / scale}) <= margin)
        pixels.push_back(y * width + x);
  return pixels;
}

}  // namespace bench
