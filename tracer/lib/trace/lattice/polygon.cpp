#include "trace/lattice/polygon.h"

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
enum class RunTest { Narrow, Wide };
constexpr double kNarrowTolerance = 0.35;
constexpr double kWideTolerance = 0.5;

constexpr double Tolerance(RunTest test) {
  return test == RunTest::Wide ? kWideTolerance : kNarrowTolerance;
}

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
// run early rather than wrongly. kb is 1 or -1.
template <int kb>
const LineRegion* Clip(const LineRegion& in, double ka, double c, LineRegion& out) {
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
  const LineRegion* upper = Clip<1>(in, u - half, v + r, first);
  if (!upper) return nullptr;
  return Clip<-1>(*upper, -(u + half), r - v, upper == &first ? second : first);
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

// The lines of each family near a run's first point, and near it and the
// end of its first stretch, `length` steps in one direction: the same for
// every run, so made once, for the short stretches most runs begin with.
struct FirstStretch {
  static constexpr int kLongest = 16;
  LineRegion firstPoint[4];               // [family]
  LineRegion region[4][kLongest + 1][4];  // [direction][length][family]
  // &region[d][length][f], or null where no line is left.
  const LineRegion* start[4][kLongest + 1][4];
};

void MakeFirstStretches(FirstStretch& t, double r) {
  constexpr int kStepX[4] = {1, 0, -1, 0}, kStepY[4] = {0, 1, 0, -1};
  for (int f = 0; f < 4; ++f) t.firstPoint[f] = FirstPointRegion(kFamilies[f].sign, r);
  for (int d = 0; d < 4; ++d)
    for (int length = 1; length <= FirstStretch::kLongest; ++length)
      for (int f = 0; f < 4; ++f) {
        const double dx = kStepX[d] * length, dy = kStepY[d] * length;
        const double u = kFamilies[f].transposed ? dy : dx;
        const double v = kFamilies[f].transposed ? dx : dy;
        // Admit may answer its input: keep that alive while it is read.
        const LineRegion origin = FirstPointRegion(kFamilies[f].sign, r);
        LineRegion a, b;
        const LineRegion* region = Admit(origin, kFamilies[f].sign, u, v, r, a, b);
        t.start[d][length][f] = nullptr;
        if (region) {
          t.region[d][length][f] = *region;
          t.start[d][length][f] = &t.region[d][length][f];
        }
      }
}

template <RunTest Test>
const FirstStretch& FirstStretches() {
  // Made in place, as it points into itself.
  static FirstStretch table;
  static const bool made = (MakeFirstStretches(table, Tolerance(Test)), true);
  static_cast<void>(made);
  return table;
}

// The stretch a run meets next: `whole` steps from the run's end in one
// direction along `axis` (0: x, 1: y), of which the run may take up to
// `end`; `last` when it may go no further.
struct Stretch {
  unsigned axis;
  int whole;
  int end;
  bool last;
};

// Per family, three regions for a run so far and its trials. They live
// apart from the stepper, so that the clipping, which writes them, leaves
// the stepper's own state in registers.
struct RunBuffers {
  LineRegion region[4][3];
};

// What both straight-run tests share: a run from one start point, taken
// stretch by stretch, with per family the region of the lines that pass
// within the test's tolerance of every point so far.
template <RunTest Test>
class RunStepper {
 public:
  // A run from point i that may reach `limit` at most. A first stretch along
  // one axis is straight whatever its length: it is taken at once when the
  // table holds it.
  RunStepper(RunBuffers& buffers, const LatticePoint* ring, const std::uint8_t* direction,
             const std::int32_t* segmentEnd, int i, int limit)
      : buffers_(buffers),
        ring_(ring),
        direction_(direction),
        segmentEnd_(segmentEnd),
        origin_(ring[i]),
        limit_(limit),
        k_(i) {
    const FirstStretch& stretches = FirstStretches<Test>();
    for (int f = 0; f < 4; ++f) current_[f] = &stretches.firstPoint[f];
    const int length = std::min(segmentEnd[i], limit - i);
    if (length < 1 || length > FirstStretch::kLongest) return;
    const int d = direction[i];
    seen_ = 1u << d;
    if (segmentEnd[i] >= 2) repeated_ = 1u << (d & 1u);
    for (int f = 0; f < 4; ++f) current_[f] = stretches.start[d][length][f];
    k_ = i + length;
    opening_ = length;
  }

  // The stretch from the run's end; false when the run cannot go on: at
  // its limit, having met all four directions, or meeting repeated steps
  // along both axes. On a digitised line the steps along one axis come
  // singly: a run that meets repeated steps along both turns a corner there
  // (a 2 x 2 square's side and a step down the next would pass for
  // straight).
  bool Open(Stretch& s) {
    if (k_ >= limit_) return false;
    seen_ |= 1u << direction_[k_];
    if (seen_ == 15u) return false;
    if (segmentEnd_[k_] >= 2) {
      const unsigned axis = 1u << (direction_[k_] & 1u);
      if (repeated_ & ~axis) return false;
      repeated_ |= axis;
    }
    s.axis = direction_[k_] & 1u;
    s.whole = segmentEnd_[k_];
    s.end = std::min(k_ + s.whole, limit_);
    s.last = s.end < k_ + s.whole;
    return true;
  }

  // Takes in the stretch up to s.end, or as far as some line still fits;
  // true when all of it was taken and the run goes on.
  bool Take(const Stretch& s) {
    // Along one axis the squares' constraints are linear in the position,
    // so the stretch's far end settles every point before it.
    if (!Folds(s.end) && Fits(s.end)) {
      Keep();
      k_ = s.end;
      return !s.last;
    }
    // Points further along the stretch only narrow the lines more: the
    // last that still fits, by bisection.
    int lo = k_, hi = s.end;
    while (hi - lo > 1) {
      const int mid = lo + (hi - lo) / 2;
      (!Folds(mid) && Fits(mid) ? lo : hi) = mid;
    }
    if (lo > k_ && Fits(lo)) {
      Keep();
      k_ = lo;
    }
    return false;
  }

  // The last point of the run so far.
  int End() const { return k_; }
  // The length of the first stretch when it was taken at once, else 0.
  int Opening() const { return opening_; }
  // Bit 0: the run has met repeated steps along x; bit 1: along y.
  unsigned Repeated() const { return repeated_; }

 private:
  // Whether some line passes near all of the run's points and t; the
  // regions that say so go to `trial_`.
  bool Fits(int t) {
    const double dx = ring_[t].x - origin_.x, dy = ring_[t].y - origin_.y;
    bool any = false;
    for (int f = 0; f < 4; ++f) {
      trial_[f] = nullptr;
      if (!current_[f]) continue;
      // The region so far is a first one, a table entry or one of the three
      // buffers; the other two take the trial.
      LineRegion* b = buffers_.region[f];
      const int in = current_[f] == &b[0] ? 0 : current_[f] == &b[1] ? 1 : 2;
      const double u = kFamilies[f].transposed ? dy : dx;
      const double v = kFamilies[f].transposed ? dx : dy;
      trial_[f] = Admit(*current_[f], kFamilies[f].sign, u, v, kTolerance, b[(in + 1) % 3],
                        b[(in + 2) % 3]);
      any |= trial_[f] != nullptr;
    }
    return any;
  }

  void Keep() {
    for (int f = 0; f < 4; ++f) current_[f] = trial_[f];
  }

  // A run that steps both ways along its own course folds back on itself
  // (round the end of a bar one pixel thick): it is not a straight edge.
  bool Folds(int t) const {
    const std::int64_t dx = std::abs(static_cast<std::int64_t>(ring_[t].x) - origin_.x);
    const std::int64_t dy = std::abs(static_cast<std::int64_t>(ring_[t].y) - origin_.y);
    return ((seen_ & 5u) == 5u && dx >= dy) || ((seen_ & 10u) == 10u && dy >= dx);
  }

  static constexpr double kTolerance = Tolerance(Test);

  RunBuffers& buffers_;
  const LatticePoint* ring_;
  const std::uint8_t* direction_;
  const std::int32_t* segmentEnd_;
  const LatticePoint origin_;
  const int limit_;
  int k_;
  int opening_ = 0;
  unsigned seen_ = 0;  // bit d: a step in direction d
  unsigned repeated_ = 0;
  const LineRegion* current_[4];
  const LineRegion* trial_[4];
};

// The narrow test: the run from point i as far as some line stays within
// kNarrowTolerance of all its points.
int NarrowRunEnd(RunBuffers& buffers, const LatticePoint* ring, const std::uint8_t* direction,
                 const std::int32_t* segmentEnd, int i, int limit) {
  RunStepper<RunTest::Narrow> run(buffers, ring, direction, segmentEnd, i, limit);
  Stretch s;
  while (run.Open(s) && run.Take(s)) {
  }
  return run.End();
}

// The wide test: the run from point i as far as some line stays within
// kWideTolerance of all its points, while its stretches stay as even as a
// shallow digitised line's; i + 1 for a run that is no such line.
int WideRunEnd(RunBuffers& buffers, const LatticePoint* ring, const std::uint8_t* direction,
               const std::int32_t* segmentEnd, int n, int i, int limit) {
  // Wide runs start only where a stretch starts: those from inside it are
  // parts of the run from its start, which is cheaper by the stretch's
  // length.
  if (direction[i] == direction[i + n - 1]) return i + 1;
  // A shallow run has, after its first stretch, two long stretches along
  // one axis with single steps between: most starts fail that at a glance.
  const int a = i + segmentEnd[i];
  const int b = a + segmentEnd[a];
  const int c = b + segmentEnd[b];
  const bool shallow = b < 2 * n && c < 2 * n &&
                       ((segmentEnd[a] >= 3 && segmentEnd[b] == 1 && segmentEnd[c] >= 3) ||
                        (segmentEnd[a] == 1 && segmentEnd[b] >= 3 && segmentEnd[c] == 1));
  if (!shallow) return i + 1;
  // A digitised line's whole stretches along an axis take at most two
  // lengths, one apart; its first and last, cut short, are no longer.
  constexpr int kNoStretch = 1 << 30;
  int shortest[2] = {kNoStretch, kNoStretch}, longest[2] = {0, 0}, opening[2] = {0, 0};
  int wholeCount[2] = {0, 0};
  RunStepper<RunTest::Wide> run(buffers, ring, direction, segmentEnd, i, limit);
  opening[direction[i] & 1u] = run.Opening();
  Stretch s;
  while (run.Open(s)) {
    // A whole stretch inside the run must keep its axis's stretches within
    // one step of each other; one that breaks that may still end the run,
    // cut to a length the others allow.
    if (!s.last) {
      const int low = std::min(shortest[s.axis], s.whole);
      const int high = std::max(longest[s.axis], s.whole);
      if (high - low > 1 || opening[s.axis] > low + 1) {
        s.last = true;
        if (shortest[s.axis] != kNoStretch)
          s.end = std::min(s.end, run.End() + shortest[s.axis] + 1);
      }
    }
    // A whole stretch of one or two along the repeated axis is no shallow
    // line's.
    if (!s.last && s.whole < 3 && (run.Repeated() >> s.axis & 1u)) return i + 1;
    if (!run.Take(s)) break;
    shortest[s.axis] = std::min(shortest[s.axis], s.whole);
    longest[s.axis] = std::max(longest[s.axis], s.whole);
    ++wholeCount[s.axis];
  }
  // Wide runs only for shallow lines, whose single steps the narrow test
  // can't take in; on round shapes they cut across the curves.
  const unsigned repeated = run.Repeated();
  const unsigned major = repeated == 2u ? 1u : 0u;
  if (!(repeated && wholeCount[major] >= 2 && shortest[major] >= 3)) return i + 1;
  return run.End();
}

// far[i], by the narrow test, for every start i.
void FindNarrowRuns(const LatticePoint* ring, const std::uint8_t* direction,
                    const std::int32_t* segmentEnd, int n, std::int32_t* far) {
  RunBuffers buffers;
  const int cap = n / 2 - 1;
  for (int i = 0; i < n; ++i)
    far[i] = NarrowRunEnd(buffers, ring, direction, segmentEnd, i, i + cap);
}

// far[i], by the wide test, for every start i.
void FindWideRuns(const LatticePoint* ring, const std::uint8_t* direction,
                  const std::int32_t* segmentEnd, int n, std::int32_t* far) {
  RunBuffers buffers;
  const int cap = n / 2 - 1;
  for (int i = 0; i < n; ++i)
    far[i] = WideRunEnd(buffers, ring, direction, segmentEnd, n, i, i + cap);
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
  FindNarrowRuns(s.ring.data(), s.direction.data(), s.segmentEnd.data(), n, s.far.data());
  FindWideRuns(s.ring.data(), s.direction.data(), s.segmentEnd.data(), n, s.farWide.data());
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

// Allowed edges i -> j for i < j <= far[i]; making far non-decreasing round
// the cycle (by shortening runs) lets greedy jumps count edges exactly.
void MakeRunsMonotone(int n, std::vector<std::int32_t>& far) {
  for (int pass = 0; pass < 2; ++pass)
    for (int i = n - 1; i >= 0; --i) {
      const int next = i + 1 < n ? far[i + 1] : far[0] + n;
      if (far[i] > next) far[i] = next;
    }
}

// Renumbers the points from the one with the shortest run, which it
// answers: every polygon has a vertex within that run, which keeps the set
// of starts to try small. reach[t] (t < 2n, renumbered) is the farthest
// point an edge from t reaches, earliest[j] the first point that reaches j.
int RenumberFromShortestRun(int n, PolygonScratch& s) {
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
  return origin;
}

// Edges of the greedy polygon from `start`, jumping as far as each run
// reaches: the fewest any polygon from there can have.
inline int GreedyEdges(const PolygonScratch& s, int n, int start) {
  int count = 0;
  for (int pos = start; pos < start + n; pos = s.reach[pos]) ++count;
  return count;
}

// Edge prices, looked up in a table by start point and length when several
// starts would price the same edges again and the table stays small.
class EdgePrices {
 public:
  EdgePrices(const LatticePoint* p, const LatticeSums& sums, int n, bool several, PolygonScratch& s)
      : p_(p), sums_(sums), n_(n) {
    int longest = 0;
    for (int t = 0; t < n; ++t) longest = std::max(longest, s.reach[t] - t);
    stride_ = static_cast<std::size_t>(longest) + 1;
    remember_ = several && static_cast<std::size_t>(n) * stride_ <= kPenaltyTable;
    if (remember_) {
      s.penalty.assign(static_cast<std::size_t>(n) * stride_, -1.0);
      table_ = s.penalty.data();
    }
  }

  // The edge from point i (0 <= i < n) spanning `length` steps.
  double operator()(int i, int length) const {
    if (!remember_) return Penalty(p_, sums_, i, i + length, n_);
    double& known = table_[static_cast<std::size_t>(i) * stride_ + length];
    if (known < 0) known = Penalty(p_, sums_, i, i + length, n_);
    return known;
  }

 private:
  const LatticePoint* p_;
  const LatticeSums& sums_;
  int n_;
  std::size_t stride_ = 0;
  bool remember_ = false;
  double* table_ = nullptr;
};

// The least penalty of an m-edge polygon from `start` round to start + n
// (renumbered points), with s.from[j] the vertex before j on the way.
double CheapestFrom(int start, int m, int n, int origin, const EdgePrices& price,
                    PolygonScratch& s) {
  const int end = start + n;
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
        const double candidate = s.cost[i] + price(oi, j - i);
        if (candidate < c) {
          c = candidate;
          via = i;
        }
      }
      s.cost[j] = c;
      s.from[j] = via;
    }
  }
  return s.cost[end];
}

}  // namespace

double EdgePenalty(const LatticePoint* p, const LatticeSums& sums, int n, int i, int j) {
  return Penalty(p, sums, i, j, n);
}

void FindOptimalPolygon(const LatticePoint* p, int n, const LatticeSums& sums, PolygonScratch& s,
                        std::vector<std::int32_t>& vertices) {
  vertices.clear();
  FindStraightRuns(p, n, s);
  MakeRunsMonotone(n, s.far);
  const int origin = RenumberFromShortestRun(n, s);

  // Only starts within the first run, and of those only the ones whose
  // greedy polygon has the fewest edges, can begin a polygon of the fewest.
  const int lastStart = s.reach[0];
  int fewest = std::numeric_limits<int>::max(), starts = 0;
  for (int start = 0; start <= lastStart; ++start) {
    const int count = GreedyEdges(s, n, start);
    if (count < fewest) fewest = count, starts = 0;
    starts += count == fewest;
  }

  const int m = fewest;
  const EdgePrices price(p, sums, n, starts > 1, s);
  s.windowLow.resize(static_cast<std::size_t>(m) + 1);
  s.windowHigh.resize(static_cast<std::size_t>(m) + 1);
  s.cost.resize(static_cast<std::size_t>(2 * n) + 1);
  s.from.resize(static_cast<std::size_t>(2 * n) + 1);
  double bestCost = std::numeric_limits<double>::infinity();
  for (int start = 0; start <= lastStart; ++start) {
    if (GreedyEdges(s, n, start) != m) continue;
    const double cost = CheapestFrom(start, m, n, origin, price, s);
    if (cost < bestCost) {
      bestCost = cost;
      vertices.clear();
      for (int pos = start + n; pos != start; pos = s.from[pos]) vertices.push_back(s.from[pos]);
      for (std::int32_t& v : vertices) v = (origin + v) % n;
    }
  }
  std::sort(vertices.begin(), vertices.end());
}
