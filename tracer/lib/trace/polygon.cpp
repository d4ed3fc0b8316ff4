#include "trace/polygon.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

inline int StepDirection(LatticePoint a, LatticePoint b) {
  if (b.x > a.x) return 0;
  if (b.y > a.y) return 1;
  if (b.x < a.x) return 2;
  return 3;
}

// A digitised straight edge keeps within exactly 1/2 (maximum norm) of its
// line, but so do gentle curves over long stretches; a little less keeps
// true lines in two or three edges at worst and stops runs before they cut
// across the curves of round shapes, whose edge midpoints the outline runs
// through. Shallow lines, though, need the full 1/2 to take in their single
// steps: a second, wide test allows it to runs whose stretches are as even
// as a digitised line's. The narrow 0.35 was chosen by hand; 1/2 is the
// digitisation's own bound.
constexpr double kTolerance[2] = {0.35, 0.5};  // narrow, wide

// Lines near a run, as the region of their parameters (slope a, offset b) in
// one of four families: y = a x + b or x = a y + b, with a in [0, 1] or
// [-1, 0]; between them they hold every line. Coordinates are relative to
// the run's first point. A line lies within a distance r (maximum norm) of a
// point when it crosses the square of half-size r round it, which for a
// fixed sign of a is two half-planes in (a, b): the region stays convex and
// small.
struct LineRegion {
  static constexpr int kCapacity = 16;
  double a[kCapacity], b[kCapacity];
  int count = 0;
};

struct LineFamily {
  bool transposed;  // x = a y + b
  double sign;      // sign of a
};

constexpr LineFamily kFamilies[4] = {{false, 1}, {false, -1}, {true, 1}, {true, -1}};

// The part of `in` where ka * a + kb * b <= c: `in` itself when the
// half-plane holds all of it, else written into `out`; null when nothing is
// left, and also when the region would outgrow its storage, which ends the
// run early rather than wrongly.
const LineRegion* Clip(const LineRegion& in, double ka, double kb, double c, LineRegion& out) {
  constexpr double kSlack = 1e-9;
  const int count = in.count;
  double f[LineRegion::kCapacity];
  bool all = true;
  for (int v = 0; v < count; ++v) {
    f[v] = ka * in.a[v] + kb * in.b[v] - c;
    all &= f[v] <= kSlack;
  }
  if (all) return &in;
  int m = 0;
  for (int v = 0; v < count; ++v) {
    const int w = v + 1 < count ? v + 1 : 0;
    const double fv = f[v], fw = f[w];
    if (fv <= kSlack) {
      if (m == LineRegion::kCapacity) return nullptr;
      out.a[m] = in.a[v], out.b[m] = in.b[v], ++m;
    }
    // Only a true crossing adds a vertex: on a lattice, vertices often lie
    // on the clipping line itself, and would otherwise be doubled.
    if ((fv < -kSlack && fw > kSlack) || (fv > kSlack && fw < -kSlack)) {
      const double t = fv / (fv - fw);
      if (m == LineRegion::kCapacity) return nullptr;
      out.a[m] = in.a[v] + t * (in.a[w] - in.a[v]);
      out.b[m] = in.b[v] + t * (in.b[w] - in.b[v]);
      ++m;
    }
  }
  out.count = m;
  return m > 0 ? &out : nullptr;
}

// The lines of `in` (of the family with slopes of `sign`) that cross the
// square of half-size r round the point (u, v) (u along
// the family's x, v along its y): `in` itself, `first` or `second`, or
// null for none.
const LineRegion* Admit(const LineRegion& in, double sign, double u, double v, double r,
                        LineRegion& first, LineRegion& second) {
  // With s the sign of a: a (u - s r) + b <= v + r and a (u + s r) + b >= v - r.
  const double half = r * sign;
  const LineRegion* upper = Clip(in, u - half, 1, v + r, first);
  if (!upper) return nullptr;
  return Clip(*upper, -(u + half), -1, r - v, upper == &first ? second : first);
}

// The lines of a family near the run's first point: a spans the family's
// range and |b| <= 2 r <= 1 follows.
LineRegion FirstPointRegion(double sign, double r) {
  LineRegion box, first, second;
  box.count = 4;
  box.a[0] = 0, box.b[0] = -1;
  box.a[1] = sign, box.b[1] = -1;
  box.a[2] = sign, box.b[2] = 1;
  box.a[3] = 0, box.b[3] = 1;
  return *Admit(box, sign, 0, 0, r, first, second);
}

// The lines of each family near a run's first point and the end of its
// first stretch, `length` steps in one direction: the same for every run,
// so made once for the short stretches most runs begin with.
struct FirstStretch {
  static constexpr int kLongest = 16;
  LineRegion region[4][kLongest + 1][4];  // [direction][length][family]
  bool alive[4][kLongest + 1][4];
};

template <int Kind>
const FirstStretch& FirstStretches() {
  static const FirstStretch table = [] {
    FirstStretch t;
    constexpr int kStepX[4] = {1, 0, -1, 0}, kStepY[4] = {0, 1, 0, -1};
    for (int d = 0; d < 4; ++d)
      for (int length = 1; length <= FirstStretch::kLongest; ++length)
        for (int f = 0; f < 4; ++f) {
          const double dx = kStepX[d] * length, dy = kStepY[d] * length;
          const double u = kFamilies[f].transposed ? dy : dx;
          const double v = kFamilies[f].transposed ? dx : dy;
          // Admit may answer its input: keep that alive while it is read.
          const LineRegion start = FirstPointRegion(kFamilies[f].sign, kTolerance[Kind]);
          LineRegion a, b;
          const LineRegion* r = Admit(start, kFamilies[f].sign, u, v, kTolerance[Kind], a, b);
          t.alive[d][length][f] = r != nullptr;
          if (r) t.region[d][length][f] = *r;
        }
    return t;
  }();
  return table;
}

template <int Kind>
void RunsAt(const LatticePoint* p, int n, const LatticePoint* ring, const std::uint8_t* direction,
            const std::int32_t* segmentEnd, std::int32_t* far) {
  const int cap = n / 2 - 1;
  const double r = kTolerance[Kind];
  const LineRegion first[4] = {
      FirstPointRegion(kFamilies[0].sign, r), FirstPointRegion(kFamilies[1].sign, r),
      FirstPointRegion(kFamilies[2].sign, r), FirstPointRegion(kFamilies[3].sign, r)};
  const FirstStretch& stretches = FirstStretches<Kind>();
  // Per family the region so far is `first` or one of three buffers; the
  // other two take the trial.
  LineRegion buffers[4][3];
  for (int i = 0; i < n; ++i) {
    if (Kind == 1) {
      // Wide runs start only where a stretch starts: those from inside it
      // are parts of the run from its start, which is cheaper by the
      // stretch's length.
      if (direction[i] == direction[i + n - 1]) {
        far[i] = i + 1;
        continue;
      }
      // A shallow run has, after its first stretch, two long stretches
      // along one axis with single steps between: most starts fail that at
      // a glance.
      const int a = i + segmentEnd[i];
      const int b = a + segmentEnd[a];
      const int c = b + segmentEnd[b];
      const bool shallow = b < 2 * n && c < 2 * n &&
                           ((segmentEnd[a] >= 3 && segmentEnd[b] == 1 && segmentEnd[c] >= 3) ||
                            (segmentEnd[a] == 1 && segmentEnd[b] >= 3 && segmentEnd[c] == 1));
      if (!shallow) {
        far[i] = i + 1;
        continue;
      }
    }
    const LatticePoint origin = p[i];
    const LineRegion* current[4];
    const LineRegion* trial[4];
    for (int f = 0; f < 4; ++f) current[f] = &first[f];
    int k = i;  // last point of the run so far
    const int limit = i + cap;
    unsigned seen = 0;
    // On a digitised line the steps along one axis come singly: a run that
    // meets repeated steps along both turns a corner there (a 2 x 2
    // square's side and a step down the next would pass for straight).
    unsigned repeated = 0;  // bit 0: along x, bit 1: along y
    // A digitised line's whole stretches along an axis take at most two
    // lengths, one apart; its first and last, cut short, are no longer.
    constexpr int kNoStretch = 1 << 30;
    int shortest[2] = {kNoStretch, kNoStretch}, longest[2] = {0, 0}, opening[2] = {0, 0};
    int wholeCount[2] = {0, 0};
    {
      // A first stretch along one axis is straight whatever its length.
      const int length = std::min(segmentEnd[i], limit - i);
      if (length >= 1 && length <= FirstStretch::kLongest) {
        seen = 1u << direction[i];
        if (segmentEnd[i] >= 2) repeated = 1u << (direction[i] & 1u);
        opening[direction[i] & 1u] = length;
        for (int f = 0; f < 4; ++f)
          current[f] = stretches.alive[direction[i]][length][f]
                           ? &stretches.region[direction[i]][length][f]
                           : nullptr;
        k = i + length;
      }
    }
    // Whether some line passes near all of i..t; the regions that say so go
    // to `trial`.
    auto fits = [&](int t) {
      const double dx = ring[t].x - origin.x, dy = ring[t].y - origin.y;
      bool any = false;
      for (int f = 0; f < 4; ++f) {
        trial[f] = nullptr;
        if (!current[f]) continue;
        LineRegion* b = buffers[f];
        const int in = current[f] == &b[0] ? 0 : current[f] == &b[1] ? 1 : 2;
        const double u = kFamilies[f].transposed ? dy : dx;
        const double v = kFamilies[f].transposed ? dx : dy;
        trial[f] = Admit(*current[f], kFamilies[f].sign, u, v, r, b[(in + 1) % 3], b[(in + 2) % 3]);
        any |= trial[f] != nullptr;
      }
      return any;
    };
    auto keep = [&] {
      for (int f = 0; f < 4; ++f) current[f] = trial[f];
    };
    // A run that steps both ways along its own course folds back on itself
    // (round the end of a bar one pixel thick): it is not a straight edge.
    auto folds = [&](int t) {
      const std::int64_t dx = std::abs(static_cast<std::int64_t>(ring[t].x) - origin.x);
      const std::int64_t dy = std::abs(static_cast<std::int64_t>(ring[t].y) - origin.y);
      return ((seen & 5u) == 5u && dx >= dy) || ((seen & 10u) == 10u && dy >= dx);
    };
    while (k < limit) {
      seen |= 1u << direction[k];
      if (seen == 15u) break;
      if (segmentEnd[k] >= 2) {
        const unsigned axis = 1u << (direction[k] & 1u);
        if (repeated & ~axis) break;
        repeated |= axis;
      }
      const unsigned axis = direction[k] & 1u;
      const int whole = segmentEnd[k];
      int end = std::min(k + whole, limit);
      // A whole stretch inside the run must keep its axis's stretches within
      // one step of each other; one that breaks that may still end the run,
      // cut to a length the others allow.
      bool last = end < k + whole;
      if (!last) {
        const int low = std::min(shortest[axis], whole), high = std::max(longest[axis], whole);
        if (Kind == 1 && (high - low > 1 || opening[axis] > low + 1)) {
          last = true;
          if (shortest[axis] != kNoStretch) end = std::min(end, k + shortest[axis] + 1);
        }
      }
      // A whole stretch of one or two along the repeated axis is no shallow
      // line's.
      if (Kind == 1 && !last && whole < 3 && (repeated >> axis & 1u)) {
        k = i + 1;
        break;
      }
      // Along one axis the squares' constraints are linear in the position,
      // so the stretch's far end settles every point before it.
      if (!folds(end) && fits(end)) {
        keep();
        if (!last) {
          shortest[axis] = std::min(shortest[axis], whole);
          longest[axis] = std::max(longest[axis], whole);
          ++wholeCount[axis];
        }
        k = end;
        if (last) break;
        continue;
      }
      // Points further along the stretch only narrow the lines more: the
      // last that still fits, by bisection.
      int lo = k, hi = end;
      while (hi - lo > 1) {
        const int mid = lo + (hi - lo) / 2;
        (!folds(mid) && fits(mid) ? lo : hi) = mid;
      }
      if (lo > k && fits(lo)) {
        keep();
        k = lo;
      }
      break;
    }
    if (Kind == 1) {
      // Wide runs only for shallow lines, whose single steps the narrow
      // test can't take in; on round shapes they cut across the curves.
      const unsigned major = repeated == 2u ? 1u : 0u;
      if (!(repeated && wholeCount[major] >= 2 && shortest[major] >= 3)) k = i + 1;
    }
    far[i] = k;
  }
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
  s.farWide.resize(size);
  RunsAt<0>(p, n, s.ring.data(), s.direction.data(), s.segmentEnd.data(), s.far.data());
  RunsAt<1>(p, n, s.ring.data(), s.direction.data(), s.segmentEnd.data(), s.farWide.data());
  // What a wide run takes in, every later start inside it takes in too,
  // though on its own it may be too short to count as shallow.
  int reach = 0;
  for (int t = 0; t < 2 * n; ++t) {
    const int i = t < n ? t : t - n, shift = t - i;
    if (s.farWide[i] > i + 1) reach = std::max(reach, s.farWide[i] + shift);
    if (reach > t + 1) s.far[i] = std::max(s.far[i], reach - shift);
  }
}

namespace {

// Entries of remembered edge prices, 2 MB at most: beyond that the search
// prices edges afresh.
constexpr std::size_t kPenaltyTable = 1 << 18;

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
  int fewest = std::numeric_limits<int>::max(), starts = 0;
  for (int start = 0; start <= lastStart; ++start) {
    int count = 0;
    for (int pos = start; pos < start + n; pos = s.reach[pos]) ++count;
    if (count < fewest) fewest = count, starts = 0;
    starts += count == fewest;
  }

  const int m = fewest;
  // Each start's search prices many of the same edges again: remember them
  // when there are several starts and the table stays small.
  int longest = 0;
  for (int t = 0; t < n; ++t) longest = std::max(longest, s.reach[t] - t);
  const std::size_t stride = static_cast<std::size_t>(longest) + 1;
  const bool remember = starts > 1 && static_cast<std::size_t>(n) * stride <= kPenaltyTable;
  if (remember) s.penalty.assign(static_cast<std::size_t>(n) * stride, -1.0);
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
          double edge;
          if (remember) {
            double& known = s.penalty[static_cast<std::size_t>(oi) * stride + (j - i)];
            if (known < 0) known = Penalty(p, sums, oi, oi + (j - i), n);
            edge = known;
          } else {
            edge = Penalty(p, sums, oi, oi + (j - i), n);
          }
          const double candidate = s.cost[i] + edge;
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
