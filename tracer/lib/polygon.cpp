#include "polygon.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace {

// Offsets from a run's first point, doubled so that the corners of the
// squares of half a pixel round lattice points are integers.
struct Vec {
  std::int64_t x, y;
};

inline std::int64_t Cross(Vec a, Vec b) { return a.x * b.y - a.y * b.x; }

// The directions of rays from the origin between lo and hi (turning from lo
// towards hi by less than a half turn). `open` admits every direction.
struct Cone {
  Vec lo{0, 0}, hi{0, 0};
  bool open = true;
};

inline bool Inside(const Cone& c, Vec v) {
  return c.open || (Cross(c.lo, v) >= 0 && Cross(v, c.hi) >= 0);
}

// Narrows the cone to the rays that pass within 1/2 (maximum norm) of the
// lattice point at c / 2, which is never the origin: of the square's
// corners, the two that bound it as seen from the origin.
inline void Narrow(Cone& cone, Vec c) {
  Vec lo, hi;
  if (c.y == 0) {
    const std::int64_t s = c.x > 0 ? 1 : -1;
    lo = Vec{c.x - s, -1};
    hi = Vec{c.x - s, 1};
  } else if (c.x == 0) {
    const std::int64_t s = c.y > 0 ? 1 : -1;
    lo = Vec{-1, c.y - s};
    hi = Vec{1, c.y - s};
  } else if ((c.x > 0) == (c.y > 0)) {
    lo = Vec{c.x + 1, c.y - 1};
    hi = Vec{c.x - 1, c.y + 1};
  } else {
    lo = Vec{c.x + 1, c.y + 1};
    hi = Vec{c.x - 1, c.y - 1};
  }
  if (Cross(lo, hi) < 0) std::swap(lo, hi);
  if (cone.open) {
    cone.lo = lo;
    cone.hi = hi;
    cone.open = false;
    return;
  }
  if (Cross(cone.lo, lo) > 0) cone.lo = lo;
  if (Cross(hi, cone.hi) > 0) cone.hi = hi;
}

inline int StepDirection(LatticePoint a, LatticePoint b) {
  if (b.x > a.x) return 0;
  if (b.y > a.y) return 1;
  if (b.x < a.x) return 2;
  return 3;
}

}  // namespace

void FindStraightRuns(const LatticePoint* p, int n, PolygonScratch& s) {
  const std::size_t size = static_cast<std::size_t>(n);
  s.ring.resize(2 * size + 1);
  for (std::size_t k = 0; k < 2 * size + 1; ++k) s.ring[k] = p[k % size];
  s.direction.resize(2 * size);
  for (std::size_t k = 0; k < 2 * size; ++k)
    s.direction[k] = static_cast<std::uint8_t>(StepDirection(s.ring[k], s.ring[k + 1]));
  // segmentEnd[k]: number of steps from point k on in the direction of step k.
  s.segmentEnd.resize(2 * size);
  s.far.resize(size);
  int change = 0;
  while (s.direction[change] == s.direction[change + 1]) ++change;
  for (int t = 0; t < n; ++t) {
    const int k = ((change - t) % n + n) % n;
    const int next = k + 1 == n ? 0 : k + 1;
    s.segmentEnd[k] = (t == 0 || s.direction[k] != s.direction[next]) ? 1 : s.segmentEnd[next] + 1;
  }
  for (int k = 0; k < n; ++k) s.segmentEnd[k + n] = s.segmentEnd[k];
  const LatticePoint* ring = s.ring.data();
  const std::uint8_t* direction = s.direction.data();
  const std::int32_t* segmentEnd = s.segmentEnd.data();

  const int cap = n / 2 - 1;
  for (int i = 0; i < n; ++i) {
    const LatticePoint origin = p[i];
    auto rel = [&](int k) {
      const LatticePoint& q = ring[k];
      return Vec{2 * (static_cast<std::int64_t>(q.x) - origin.x),
                 2 * (static_cast<std::int64_t>(q.y) - origin.y)};
    };
    Cone cone;
    unsigned seen = 0;
    int k = i;  // last point of the run so far
    const int limit = i + cap;
    // Takes point t into the run if the rays allowed so far reach it.
    auto take = [&](int t) {
      const Vec v = rel(t);
      if (!Inside(cone, v)) return false;
      Narrow(cone, v);
      k = t;
      return true;
    };
    while (k < limit) {
      seen |= 1u << direction[k];
      if (seen == 15u) break;
      const int end = std::min(k + segmentEnd[k], limit);
      if (k == i) {
        // Points in line with the origin lie on the ray itself; of their
        // squares the farthest is the narrowest.
        Narrow(cone, rel(end));
        k = end;
        continue;
      }
      if (!take(k + 1)) break;
      if (k == end) continue;
      const Vec start = rel(k);
      const Vec along{rel(k + 1).x - start.x, rel(k + 1).y - start.y};
      if (along.x * start.x + along.y * start.y >= 0 &&
          std::max(std::abs(start.x), std::abs(start.y)) > 0) {
        // Moving away from the origin along an axis, the rays to the points
        // between sweep monotonically and meet every square that the end
        // ray and the start square allow: testing the end point settles
        // the whole stretch.
        Cone trial = cone;
        Narrow(trial, rel(end - 1));
        const Vec last = rel(end);
        if (Inside(trial, last)) {
          Narrow(trial, last);
          cone = trial;
          k = end;
          continue;
        }
      }
      while (k < end && take(k + 1)) {
      }
      if (k < end) break;
    }
    s.far[i] = k;
  }
}

namespace {

inline double Penalty(const LatticePoint* p, const LatticeSums& sums, int i, int j, int n) {
  const LatticePoint a = p[i];
  const LatticePoint b = p[j < n ? j : j - n];
  const std::int64_t ax = a.x - p[0].x, ay = a.y - p[0].y;
  const RunMoments m = MomentsAbout(sums, i, j, ax, ay);
  const double ex = b.x - a.x, ey = b.y - a.y;
  const double squares = ex * ex * m.syy - 2 * ex * ey * m.sxy + ey * ey * m.sxx;
  return std::sqrt(std::max(0.0, squares) / static_cast<double>(m.count));
}

}  // namespace

double EdgePenalty(const LatticePoint* p, const LatticeSums& sums, int n, int i, int j) {
  return Penalty(p, sums, i, j, n);
}

void FindOptimalPolygon(const LatticePoint* p, int n, const LatticeSums& sums, PolygonScratch& s,
                        std::vector<std::int32_t>& vertices) {
  vertices.clear();
  FindStraightRuns(p, n, s);
  // Allowed edges i -> j for i < j <= far[i]; making far non-decreasing round
  // the cycle (by shortening runs) lets greedy jumps count edges exactly.
  for (int pass = 0; pass < 2; ++pass)
    for (int i = n - 1; i >= 0; --i) {
      const int next = i + 1 < n ? s.far[i + 1] : s.far[0] + n;
      if (s.far[i] > next) s.far[i] = next;
    }

  // Renumber from the point with the shortest run: every polygon has a
  // vertex within that run, which keeps the set of starts to try small.
  int origin = 0;
  for (int i = 1; i < n; ++i)
    if (s.far[i] - i < s.far[origin] - origin) origin = i;
  const int span = 2 * n;
  s.reach.resize(static_cast<std::size_t>(span));
  for (int t = 0; t < n; ++t) {
    const int i = (origin + t) % n;
    s.reach[t] = s.far[i] - i + t;
    s.reach[t + n] = s.reach[t] + n;
  }
  s.earliest.resize(static_cast<std::size_t>(span) + 1);
  for (int j = 0, t = 0; j <= span; ++j) {
    while (t < span - 1 && s.reach[t] < j) ++t;
    s.earliest[j] = t;
  }

  const int lastStart = s.reach[0];
  int fewest = std::numeric_limits<int>::max();
  for (int start = 0; start <= lastStart; ++start) {
    int count = 0;
    for (int pos = start; pos < start + n; pos = s.reach[pos]) ++count;
    fewest = std::min(fewest, count);
  }

  const int m = fewest;
  s.windowLow.resize(static_cast<std::size_t>(m) + 1);
  s.windowHigh.resize(static_cast<std::size_t>(m) + 1);
  s.cost.resize(static_cast<std::size_t>(span) + 1);
  s.from.resize(static_cast<std::size_t>(span) + 1);
  double bestCost = std::numeric_limits<double>::infinity();
  std::vector<std::int32_t>& best = vertices;
  for (int start = 0; start <= lastStart; ++start) {
    const int end = start + n;
    int count = 0;
    for (int pos = start; pos < end; pos = s.reach[pos]) ++count;
    if (count != m) continue;
    // Vertex k of any m-edge polygon from start lies between the latest
    // point from which the rest can be done and the farthest greedy reach.
    s.windowHigh[0] = start;
    for (int k = 1; k <= m; ++k) s.windowHigh[k] = std::min(s.reach[s.windowHigh[k - 1]], end);
    s.windowLow[m] = end;
    for (int k = m; k-- > 0;) s.windowLow[k] = std::max(s.earliest[s.windowLow[k + 1]], start + k);
    s.windowLow[0] = start;
    s.cost[start] = 0;
    for (int k = 1; k <= m; ++k) {
      for (int j = s.windowLow[k]; j <= s.windowHigh[k]; ++j) {
        double c = std::numeric_limits<double>::infinity();
        int via = -1;
        for (int i = std::max(s.windowLow[k - 1], s.earliest[j]); i <= s.windowHigh[k - 1] && i < j;
             ++i) {
          if (s.cost[i] == std::numeric_limits<double>::infinity()) continue;
          int oi = origin + i;
          while (oi >= n) oi -= n;
          const double candidate = s.cost[i] + Penalty(p, sums, oi, oi + (j - i), n);
          if (candidate < c) {
            c = candidate;
            via = i;
          }
        }
        s.cost[j] = c;
        s.from[j] = via;
      }
    }
    if (s.cost[end] < bestCost) {
      bestCost = s.cost[end];
      best.clear();
      for (int pos = end; pos != start; pos = s.from[pos]) best.push_back(s.from[pos]);
      for (std::int32_t& v : best) v = (origin + v) % n;
    }
  }
  std::sort(best.begin(), best.end());
}
