#include "trace/lattice/polygon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "trace/geometry_fixtures.h"

namespace {

using geometry_test::FillDisc;
using geometry_test::FillRect;

struct Traced {
  Decomposition d;
  LatticeSums sums;
  PolygonScratch scratch;
};

Traced DecomposeAll(Bitmap b) {
  Traced t;
  t.d = Decompose(b, 0, TurnPolicy::Minority, 1);
  return t;
}

std::vector<std::int32_t> PolygonOf(Traced& t, const LatticePath& path) {
  const LatticePoint* p = t.d.points.data() + path.first;
  ComputeLatticeSums(p, path.length, t.sums);
  std::vector<std::int32_t> v;
  FindOptimalPolygon(p, path.length, t.sums, t.scratch, v);
  return v;
}

TEST(Polygon, RectanglesGiveTheirFourCorners) {
  struct Case {
    int x0, y0, x1, y1;
  };
  for (const Case c :
       {Case{0, 0, 1, 1}, Case{0, 0, 2, 2}, Case{3, 1, 5, 6}, Case{1, 2, 4, 5}, Case{4, 3, 24, 15},
        Case{0, 0, 70, 9}, Case{2, 1, 5, 40}, Case{5, 7, 35, 8}, Case{60, 2, 61, 27}}) {
    SCOPED_TRACE(std::to_string(c.x1 - c.x0) + "x" + std::to_string(c.y1 - c.y0));
    Bitmap b = MakeBitmap(72, 42);
    FillRect(b, c.x0, c.y0, c.x1, c.y1);
    Traced t = DecomposeAll(b);
    ASSERT_EQ(t.d.paths.size(), 1u);
    const std::vector<std::int32_t> v = PolygonOf(t, t.d.paths[0]);
    ASSERT_EQ(v.size(), 4u);
    std::vector<std::pair<int, int>> corners;
    for (std::int32_t k : v) {
      const LatticePoint& q = t.d.points[t.d.paths[0].first + k];
      corners.emplace_back(q.x, q.y);
    }
    std::sort(corners.begin(), corners.end());
    const std::vector<std::pair<int, int>> expected = {
        {c.x0, c.y0}, {c.x0, c.y1}, {c.x1, c.y0}, {c.x1, c.y1}};
    EXPECT_EQ(corners, expected);
  }
}

TEST(Polygon, PenaltyFromPrefixSumsMatchesDirectSum) {
  Bitmap b = MakeBitmap(60, 60);
  FillDisc(b, 30, 30, 23);
  Traced t = DecomposeAll(b);
  const LatticePath& path = t.d.paths[0];
  const LatticePoint* p = t.d.points.data() + path.first;
  const int n = path.length;
  ComputeLatticeSums(p, n, t.sums);
  for (int i = 0; i < n; i += 7) {
    for (int len : {1, 2, 5, 13, 40, n / 2}) {
      const int j = i + len;
      const LatticePoint a = p[i], e = p[j % n];
      const double ex = e.x - a.x, ey = e.y - a.y;
      double squares = 0;
      for (int k = i; k <= j; ++k) {
        const LatticePoint q = p[k % n];
        const double c = ex * (q.y - a.y) - ey * (q.x - a.x);
        squares += c * c;
      }
      // Length times root-mean-square distance; the length cancels.
      const double direct = std::sqrt(squares / (j - i + 1));
      EXPECT_NEAR(EdgePenalty(p, t.sums, n, i, j), direct, 1e-9 * (1 + direct)) << i << " " << j;
    }
  }
}

// Every edge of the polygon spans a run that turns at most three ways and
// has some straight line within 0.35 (maximum norm) of all its points, or
// within 1/2 when its whole stretches along each axis differ by one step at
// most, as a digitised line's do.
void ExpectEdgesStraight(const LatticePoint* p, int n, const std::vector<std::int32_t>& v) {
  const int m = static_cast<int>(v.size());
  ASSERT_GE(m, 3);
  for (int t = 0; t < m; ++t) {
    const int i = v[t];
    const int j = t + 1 < m ? v[t + 1] : v[0] + n;
    ASSERT_LT(i, j);
    unsigned seen = 0;
    std::vector<std::pair<int, int>> stretches;  // (axis, length)
    for (int k = i; k < j; ++k) {
      const LatticePoint q = p[k % n], r = p[(k + 1) % n];
      const int d = r.x > q.x ? 0 : r.y > q.y ? 1 : r.x < q.x ? 2 : 3;
      seen |= 1u << d;
      const LatticePoint before = p[(k + n - 1) % n];
      const int previous = q.x > before.x ? 0 : q.y > before.y ? 1 : q.x < before.x ? 2 : 3;
      if (k == i || d != previous)
        stretches.push_back({d & 1, 1});
      else
        ++stretches.back().second;
    }
    EXPECT_NE(seen, 15u) << "edge " << t;
    bool even = true;
    for (int axis = 0; axis < 2; ++axis) {
      int lo = 1 << 30, hi = 0;
      for (std::size_t s = 1; s + 1 < stretches.size(); ++s)
        if (stretches[s].first == axis) {
          lo = std::min(lo, stretches[s].second);
          hi = std::max(hi, stretches[s].second);
        }
      even &= hi <= lo + 1 || hi == 0;
    }
    // Along a normal (nx, ny) the points' spread must fit in the band that
    // squares of half-size r allow, 2 r (|nx| + |ny|) wide, for some
    // direction: tried densely.
    double best = 1e300;
    for (int s = 0; s < 7200; ++s) {
      const double angle = 3.14159265358979 * s / 7200;
      const double nx = std::cos(angle), ny = std::sin(angle);
      double lo = 1e300, hi = -1e300;
      for (int k = i; k <= j; ++k) {
        const double d = nx * p[k % n].x + ny * p[k % n].y;
        lo = std::min(lo, d);
        hi = std::max(hi, d);
      }
      best = std::min(best, (hi - lo) / (2 * (std::fabs(nx) + std::fabs(ny))));
    }
    EXPECT_LE(best, (even ? 0.5 : 0.35) + 1e-2) << "edge " << t;
  }
}

// The fewest edges and least penalty over every start, by brute force.
struct Optimum {
  int edges = std::numeric_limits<int>::max();
  double penalty = 0;
};

Optimum BruteForce(const LatticePoint* p, int n, const LatticeSums& sums,
                   std::vector<std::int32_t> far) {
  for (int pass = 0; pass < 2; ++pass)
    for (int i = n - 1; i >= 0; --i) far[i] = std::min(far[i], i + 1 < n ? far[i + 1] : far[0] + n);
  Optimum best;
  for (int s = 0; s < n; ++s) {
    std::vector<std::pair<int, double>> at(n + 1, {std::numeric_limits<int>::max(), 0.0});
    at[0] = {0, 0};
    for (int a = 0; a < n; ++a) {
      if (at[a].first == std::numeric_limits<int>::max()) continue;
      const int i = (s + a) % n;
      const int reach = far[i] - i;
      for (int b = a + 1; b <= std::min(n, a + reach); ++b) {
        const std::pair<int, double> c{at[a].first + 1,
                                       at[a].second + EdgePenalty(p, sums, n, i, i + (b - a))};
        if (c.first < at[b].first || (c.first == at[b].first && c.second < at[b].second)) at[b] = c;
      }
    }
    if (at[n].first < best.edges ||
        (at[n].first == best.edges && at[n].second < best.penalty - 1e-12)) {
      best.edges = at[n].first;
      best.penalty = at[n].second;
    }
  }
  return best;
}

// Pixels whose centres lie inside the square of side `side` centred at
// (cx, cy) and turned by `angle`.
Bitmap RotatedSquare(int size, double cx, double cy, double side, double angle) {
  Bitmap b = MakeBitmap(size, size);
  const double c = std::cos(angle), s = std::sin(angle);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
      if (std::fabs(c * dx + s * dy) < side / 2 && std::fabs(-s * dx + c * dy) < side / 2)
        SetPixel(b, x, y, true);
    }
  return b;
}

TEST(Polygon, DigitisedStraightEdgesStayLongEdges) {
  // Each side of a square of side 36 turned by these angles climbs 4 to 25
  // pixel steps; a straight run must take in many of them rather than follow
  // the staircase (at six edges a side or fewer). Shallow sides, whose
  // single steps lie far apart, are one edge each.
  for (const double angle : {0.1, 0.15, 0.2, 0.3, 0.4, 0.46, 0.785}) {
    SCOPED_TRACE(angle);
    Traced t = DecomposeAll(RotatedSquare(60, 30.2, 29.7, 36, angle));
    ASSERT_EQ(t.d.paths.size(), 1u);
    const LatticePath& path = t.d.paths[0];
    const std::vector<std::int32_t> v = PolygonOf(t, path);
    EXPECT_GE(v.size(), 4u);
    EXPECT_LE(v.size(), angle <= 0.3 ? 4u : 24u);
    ExpectEdgesStraight(t.d.points.data() + path.first, path.length, v);
  }
}

TEST(Polygon, FewestEdgesThenLeastPenaltyOverEveryStart) {
  struct Case {
    const char* name;
    Bitmap bitmap;
  };
  Bitmap disc = MakeBitmap(30, 30);
  FillDisc(disc, 14.3, 15.1, 9.2);
  Bitmap blob = MakeBitmap(24, 20);
  FillDisc(blob, 8, 9, 6);
  FillDisc(blob, 15, 11, 5.5);
  FillRect(blob, 3, 14, 20, 17);
  Bitmap noise = geometry_test::Noise(22, 18, 11, 0.6);
  for (const Case& c : {Case{"disc", disc}, Case{"blob", blob}, Case{"noise", noise}}) {
    SCOPED_TRACE(c.name);
    Traced t = DecomposeAll(c.bitmap);
    ASSERT_FALSE(t.d.paths.empty());
    for (const LatticePath& path : t.d.paths) {
      const LatticePoint* p = t.d.points.data() + path.first;
      const int n = path.length;
      const std::vector<std::int32_t> v = PolygonOf(t, path);
      ExpectEdgesStraight(p, n, v);
      FindStraightRuns(p, n, t.scratch);
      const Optimum best = BruteForce(p, n, t.sums, t.scratch.far);
      double penalty = 0;
      for (std::size_t k = 0; k < v.size(); ++k) {
        const int i = v[k], j = k + 1 < v.size() ? v[k + 1] : v[0] + n;
        penalty += EdgePenalty(p, t.sums, n, i, j);
      }
      EXPECT_EQ(static_cast<int>(v.size()), best.edges) << "path of " << n;
      EXPECT_NEAR(penalty, best.penalty, 1e-9) << "path of " << n;
    }
  }
}

}  // namespace
