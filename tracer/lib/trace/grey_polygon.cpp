#include "trace/grey_polygon.h"

#include <algorithm>
#include <cmath>

#include "geom/clip.h"
#include "trace/refine.h"
#include "trace/smooth.h"
#include "trace/step_fit.h"

namespace {

// Step points lie this close to their edge's line, root mean square and at
// most, for the edge to count as straight. Chosen by hand, above the step
// points' own scatter on noisy pictures.
constexpr double kStraightRms = 0.05;
constexpr double kStraightMost = 0.15;
// A corner cut by the lattice polygon shows as an edge of this many steps
// at most, between edges at least twice as long, turning this much.
constexpr int kLongestCut = 4;
// How far, in covered fraction, a pixel may stray from what a sharp corner
// would cover for the corner to be believed: above the greys' own error on
// noisy pictures, below what rounding the corner by a pixel takes away.
// Chosen by hand.
constexpr double kCoverTolerance = 0.08;
constexpr double kSharpestCutTurnCos = 0.866;   // 30 degrees
constexpr double kSharpestOneStepCutCos = 0.5;  // 60 degrees
constexpr double kSharpestShortCutCos = -0.2;   // 102 degrees
constexpr double kFarthestCorner = 2.0;
// A lattice edge merged into a line runs within this angle of it (its
// chord can lean by a step over its length). Chosen by hand.
constexpr double kLeastChordCos = 0.9;
constexpr int kShortestChord = 3;
// Edges this long at least make a corner whose lines the greys can fit.
constexpr int kShortestCornerEdge = 2;
// A corner is made only where its lines fit the step points this many times
// better than a curve does. Chosen by hand.
constexpr double kCornerPreference = 1.0;
// Nor where the polygon itself turns by less than half the 30 degrees the
// lines must: two short edges of a circle fit to lines that turn further
// than they do, and keep to them.
constexpr double kLeastLatticeTurnCos = 0.966;  // 15 degrees
constexpr std::size_t kFewestCornerPoints = 3;
// A corner whose edges run back within this angle of each other (45 degrees),
// this close together, is the end of a thin stroke, which the lattice draws
// to a point. kThinEndSteps steps either side of it show where it ends.
constexpr double kThinEndCos = 0.707;
constexpr double kWidestThinEnd = 2.5;
constexpr int kThinEndSteps = 2;
// A lattice edge of this many steps at most between two such sides is the
// end cut square.
constexpr int kLongestThinCap = 5;
// How far an end may lean from square across its stroke, how finely the
// lean is sought, how much better than square a leaning end must fit the
// greys to be taken, and the RMS misfit in covered fraction below which the
// square end is kept unsought (about the greys' own noise). Chosen by hand.
constexpr double kMostEndTilt = 0.7;     // radians, 40 degrees
constexpr double kFinestEndTilt = 0.04;  // about 2.5 degrees
constexpr double kTiltGain = 0.7;
constexpr double kSquareEndCover = 0.06;
// The lean's step is halved round the best so far; the finer halvings lower
// the misfit by little (on the bench's frames and cases, by under a third of
// the square end's after two, a tenth after three), so a search whose best
// lean still misfits this much, against the square end, stops there.
// Chosen where no end of those frames and cases leans otherwise.
constexpr double kHopelessAfterTwo = 0.95;
constexpr double kHopelessAfterThree = 0.85;
// An edge whose step points stray further than this from its line bends:
// the lattice's straight runs take in up to 1/2 pixel. Chosen by hand.
constexpr double kMostBend = 0.25;
constexpr int kShortestSplitEdge = 3;

// The polygon's passes fit the same runs again and again while the step
// points stay as they are: FitStepLine once for each.
void ForgetFits(const StepPoints& steps, int n) {
  steps.buffers.runFrom.assign(static_cast<std::size_t>(n), -1);
  steps.buffers.runs.clear();
}

Line FitOnce(const StepPoints& steps, int n, int from, int to) {
  FitBuffers& b = steps.buffers;
  const int first = WrapStep(from, n), length = to - from;
  for (int r = b.runFrom[first]; r >= 0; r = b.runs[r].next)
    if (b.runs[r].length == length) return b.runs[r].line;
  const Line line = FitStepLine(steps, n, from, to);
  b.runs.push_back({length, b.runFrom[first], line});
  b.runFrom[first] = static_cast<std::int32_t>(b.runs.size() - 1);
  return line;
}

// f(at) for each step k of [from, to), at being k modulo n.
template <class F>
void ForSteps(int n, int from, int to, F f) {
  if (to <= from) return;
  for (int k = from, at = WrapStep(from, n); k < to; ++k) {
    f(at);
    if (++at == n) at = 0;
  }
}

struct Residual {
  double rms = 0, most = 0;
};

// Distances of the trusted step points of [from, to) to the nearer of the
// lines given.
template <class Distance>
Residual Measure(const StepPoints& steps, int n, int from, int to, Distance distance) {
  TrimRun(from, to);
  Residual r;
  double sum = 0;
  int count = 0;
  ForSteps(n, from, to, [&](int at) {
    if (steps.weight[at] <= 0) return;
    const double d = distance(steps.at[at]);
    sum += d * d;
    r.most = std::max(r.most, d);
    ++count;
  });
  r.rms = count > 0 ? std::sqrt(sum / count) : 0;
  return r;
}

// Whether the trusted step points of [from, to) lie at least `rms` from
// the curve, root mean square, as Measure would find them. The sum only
// grows, so the answer is known once the part summed reaches it.
bool StraysAtLeast(const StepPoints& steps, int n, int from, int to, const CubicChords& curve,
                   double rms) {
  TrimRun(from, to);
  int count = 0;
  ForSteps(n, from, to, [&](int at) { count += steps.weight[at] > 0; });
  if (count == 0) return !(rms > 0);
  double sum = 0;
  bool reached = false;
  ForSteps(n, from, to, [&](int at) {
    if (reached || steps.weight[at] <= 0) return;
    const double d = DistanceToChords(curve, steps.at[at]);
    sum += d * d;
    reached = !(rms > std::sqrt(sum / count));
  });
  return reached;
}

bool Straight(const Residual& r) { return r.rms <= kStraightRms && r.most <= kStraightMost; }

// Whether the trusted step points of [from, to) lie on the line.
bool OnLine(const StepPoints& steps, int n, int from, int to, const Line& line) {
  return Straight(Measure(steps, n, from, to, [&](Point q) { return DistanceToLine(line, q); }));
}

// Edge t of the polygon spans the steps [Start(t), Start(t + 1)), unwrapped.
struct Ring {
  const std::vector<std::int32_t>& v;
  int n;
  int size() const { return static_cast<int>(v.size()); }
  int Start(int t) const {
    const int m = size();
    return v[WrapStep(t, m)] + (t >= m ? n : 0) - (t < 0 ? n : 0);
  }
};

// Whether the chord of the lattice points from..to runs along the line: a
// line through a short edge and a long one says nothing of the short one.
bool Along(const LatticePoint* p, int n, int from, int to, const Line& line) {
  const LatticePoint a = p[WrapStep(from, n)], b = p[WrapStep(to, n)];
  const Point chord{static_cast<double>(b.x - a.x), static_cast<double>(b.y - a.y)};
  const double length = std::sqrt(Dot(chord, chord));
  return Dot(chord, line.dir) >= kLeastChordCos * length ||
         -Dot(chord, line.dir) >= kLeastChordCos * length;
}

// Whether trusted step points speak for the edge over [from, to): one at
// least, two once it is long. An edge of untrusted steps alone (the cap of a
// thin bar, all corner pixels) must not be taken into its neighbour's line.
bool Vouched(const StepPoints& steps, int n, int from, int to) {
  int trusted = 0;
  ForSteps(n, from, to, [&](int at) { trusted += steps.weight[at] > 0; });
  return trusted >= std::min(2, (to - from + 1) / 2);
}

// Whether the lattice chords from..at and at..to turn by between 60 and 120
// degrees: no line then runs within Along's angle of both, so the vertex
// stays without its line being fitted.
bool Turns(const LatticePoint* p, int n, int from, int at, int to) {
  const LatticePoint a = p[WrapStep(from, n)], b = p[WrapStep(at, n)], c = p[WrapStep(to, n)];
  const double ux = b.x - a.x, uy = b.y - a.y, vx = c.x - b.x, vy = c.y - b.y;
  const double uu = ux * ux + uy * uy, vv = vx * vx + vy * vy, uv = ux * vx + uy * vy;
  return uu > 0 && vv > 0 && 4 * uv * uv < uu * vv;
}

// Removes both ends of each short edge whose neighbours and itself lie on
// one line: a step of a straight edge's staircase, which points any way and
// so passes no test of direction on its own.
bool MergeBlips(const StepPoints& steps, int n, const LatticePoint* p,
                std::vector<std::int32_t>& vertices) {
  bool merged = false;
  for (int t = 0; t < static_cast<int>(vertices.size()) && vertices.size() > 4;) {
    const Ring ring{vertices, n};
    const int a = ring.Start(t - 1), b = ring.Start(t), c = ring.Start(t + 1),
              d = ring.Start(t + 2);
    if (c - b >= kShortestChord || b - a < kShortestChord || d - c < kShortestChord) {
      ++t;
      continue;
    }
    if (!Vouched(steps, n, a, b) || !Vouched(steps, n, c, d)) {
      ++t;
      continue;
    }
    const Line line = FitOnce(steps, n, a, d);
    if (!line.ok || !Along(p, n, a, b, line) || !Along(p, n, c, d, line) ||
        !OnLine(steps, n, a, d, line)) {
      ++t;
      continue;
    }
    const int m = ring.size();
    const int second = WrapStep(t + 1, m);
    vertices.erase(vertices.begin() + std::max(t, second));
    vertices.erase(vertices.begin() + std::min(t, second));
    merged = true;
  }
  return merged;
}

// One pass round the polygon; after a merge the longer edge is tried with
// the next. settled[t]: vertex t was tried with the neighbours it has and
// stays; the steps do not change meanwhile, so it would stay again.
bool MergeStraights(const StepPoints& steps, int n, const LatticePoint* p,
                    std::vector<std::int32_t>& vertices, std::vector<std::uint8_t>& settled) {
  const Ring ring{vertices, n};
  bool merged = false;
  for (int t = 0; t < ring.size() && ring.size() > 3;) {
    if (settled[t]) {
      ++t;
      continue;
    }
    const int from = ring.Start(t - 1), at = ring.Start(t), to = ring.Start(t + 1);
    if (Turns(p, n, from, at, to)) {
      settled[t] = 1;
      ++t;
      continue;
    }
    // Without trusted points on both sides the line is not fitted at all.
    const bool vouched = Vouched(steps, n, from, at) && Vouched(steps, n, at, to);
    const Line line = vouched ? FitOnce(steps, n, from, to) : Line{};
    if (line.ok && Along(p, n, from, at, line) && Along(p, n, at, to, line) &&
        OnLine(steps, n, from, to, line)) {
      vertices.erase(vertices.begin() + t);
      settled.erase(settled.begin() + t);
      const int m = ring.size();
      settled[WrapStep(t - 1, m)] = 0;
      settled[WrapStep(t, m)] = 0;
      merged = true;
    } else {
      settled[t] = 1;
      ++t;
    }
  }
  return merged;
}

// The line turned to run along the path from step `from` to step `to`.
Line Along(Line line, const StepPoints& steps, int n, int from, int to) {
  if (Dot(steps.at[WrapStep(to, n)] - steps.at[WrapStep(from, n)], line.dir) < 0)
    line.dir = -line.dir;
  return line;
}

// The cover of pixel (px, py) by the sharp corner at x, reached along t0
// and left along t3: both kept sides where the path turns towards the
// foreground (a convex corner), either where it turns away.
double CornerCover(int px, int py, Point x, Point t0, Point t3) {
  ConvexPolygon a = PixelSquare(px, py);
  const double first = ClipInPlace(a, x, t0);
  const double both = ClippedArea(a, x, t3);
  const bool convex = Dot(t3, Point{-t0.y, t0.x}) > 0;
  return convex ? both : first + ClippedArea(PixelSquare(px, py), x, t3) - both;
}

// Whether the pixels beside steps [from, to) are covered as the sharp
// corner would cover them, within kCoverTolerance; false where the greys
// say nothing of some pixel. The greys first, then the covers from the
// middle out: a corner that misfits misses there first.
bool PixelsFitCorner(const StepPoints& steps, const LatticePoint* p, int n, int from, int to,
                     Point x, Point t0, Point t3) {
  if (to <= from) return true;
  for (int k = from; k < to; ++k) {
    const int at = WrapStep(k, n);
    if (steps.inkCover[at] < 0 || steps.paperCover[at] < 0) return false;
  }
  auto fits = [&](int k) {
    const int at = WrapStep(k, n);
    const StepPixels s = PixelsOfStep(p, n, at);
    return std::fabs(CornerCover(s.x, s.y, x, t0, t3) - steps.inkCover[at]) <= kCoverTolerance &&
           std::fabs(CornerCover(s.x + s.nx, s.y + s.ny, x, t0, t3) - steps.paperCover[at]) <=
               kCoverTolerance;
  };
  for (int k = from + 1; k + 1 < to; ++k)
    if (!fits(k)) return false;
  return fits(from) && (to - 1 == from || fits(to - 1));
}

// fits[t], where known[t]: FitStepLine of edge t's steps. known[t] also
// keeps whether they keep to it (kStraightKnown, kStraight).
constexpr std::uint8_t kFitKnown = 1, kStraightKnown = 2, kStraight = 4;

Line EdgeFit(const StepPoints& steps, int n, const Ring& ring, int t, std::vector<Line>& fits,
             std::vector<std::uint8_t>& known) {
  t = WrapStep(t, ring.size());
  if (!(known[t] & kFitKnown)) {
    fits[t] = FitOnce(steps, n, ring.Start(t), ring.Start(t + 1));
    known[t] = kFitKnown;
  }
  return fits[t];
}

// Whether edge t's step points lie on its line.
bool EdgeStraight(const StepPoints& steps, int n, const Ring& ring, int t, std::vector<Line>& fits,
                  std::vector<std::uint8_t>& known) {
  const Line line = EdgeFit(steps, n, ring, t, fits, known);
  std::uint8_t& k = known[WrapStep(t, ring.size())];
  if (!(k & kStraightKnown)) {
    const bool straight = OnLine(steps, n, ring.Start(t), ring.Start(t + 1), line);
    k |= kStraightKnown | (straight ? kStraight : 0);
  }
  return (k & kStraight) != 0;
}

// The corner where lines `in` and `out` meet, if the steps [from, to)
// between them are its cut: it lies by them, and their pixels are covered
// as the corner covers them. The cut's lattice point nearest the corner, or
// -1. The callers have found that the lines turn enough and fit their own
// steps.
int CutCorner(const StepPoints& steps, int n, const LatticePoint* p, const Line& in,
              const Line& out, int from, int to) {
  Point x;
  if (!IntersectLines(in, out, x)) return -1;
  int nearest = from;
  double best = 1e300;
  for (int k = from; k <= to; ++k) {
    const LatticePoint q = p[WrapStep(k, n)];
    const Point g{q.x - x.x, q.y - x.y};
    if (Dot(g, g) < best) best = Dot(g, g), nearest = k;
  }
  if (best > kFarthestCorner * kFarthestCorner ||
      !PixelsFitCorner(steps, p, n, from - 1, to + 1, x, in.dir, out.dir))
    return -1;
  return nearest;
}

// The cut's pixels are the corner's, no edge's.
void ForgetCut(StepPoints& steps, int n, int from, int to) {
  ForSteps(n, from, to, [&](int at) { steps.weight[at] = 0; });
  ForgetFits(steps, n);
}

bool MergeCuts(StepPoints& steps, int n, const LatticePoint* p, std::vector<std::int32_t>& vertices,
               std::vector<Line>& fits, std::vector<std::uint8_t>& known) {
  const Ring ring{vertices, n};
  bool merged = false;
  for (int e = 0; e < ring.size() && ring.size() > 3; ++e) {
    const int a = ring.Start(e - 1), b = ring.Start(e), c = ring.Start(e + 1),
              d = ring.Start(e + 2);
    const int cut = c - b;
    if (cut > kLongestCut || b - a < 2 * cut || d - c < 2 * cut) continue;
    const Line in = Along(EdgeFit(steps, n, ring, e - 1, fits, known), steps, n, a, b - 1);
    const Line out = Along(EdgeFit(steps, n, ring, e + 1, fits, known), steps, n, c, d - 1);
    if (!in.ok || !out.ok || Dot(in.dir, out.dir) > kSharpestCutTurnCos ||
        !EdgeStraight(steps, n, ring, e - 1, fits, known) ||
        !EdgeStraight(steps, n, ring, e + 1, fits, known))
      continue;
    const int nearest = CutCorner(steps, n, p, in, out, b, c);
    if (nearest < 0) continue;
    ForgetCut(steps, n, b, c);
    const int m = ring.size();
    vertices[WrapStep(e, m)] = WrapStep(nearest, n);
    vertices.erase(vertices.begin() + WrapStep(e + 1, m));
    std::sort(vertices.begin(), vertices.end());
    known.assign(vertices.size(), 0);
    merged = true;
  }
  return merged;
}

// A corner the lattice polygon cut and took into the edge beside it: the
// edge starts or ends with a few steps round the corner's pixels, and runs
// on along its own line past them. The vertex moves to the corner, and the
// cut's steps are trusted no more; where the corner is the vertex's own,
// only that. A cut of one step takes a sharper corner to be believed: its
// pixels lie almost as either line alone would cover them. Where the rest of
// the edge is shorter than twice the cut, as atop a stem whose corner pixel
// the threshold took, a corner much sharper than square is the end of a
// thin stroke, left to the thin ends: split off, the ends of a small w's
// strokes came and went from frame to frame.
void SplitCuts(StepPoints& steps, int n, const LatticePoint* p, std::vector<std::int32_t>& vertices,
               std::vector<Line>& fits, std::vector<std::uint8_t>& known) {
  auto turns = [](const Line& in, const Line& out, int cut, int rest) {
    if (!in.ok || !out.ok) return false;
    const double turn = Dot(in.dir, out.dir);
    if (rest < 2 * cut && turn < kSharpestShortCutCos) return false;
    return turn <= (cut > 1 ? kSharpestCutTurnCos : kSharpestOneStepCutCos);
  };
  const Ring ring{vertices, n};
  const int m = ring.size();
  for (int e = 0; e < m; ++e) {
    const int a = ring.Start(e - 1), b = ring.Start(e), d = ring.Start(e + 1),
              f = ring.Start(e + 2);
    int corner = -1, vertex = e, from = b, to = b;
    // The cut at the edge's start, then at its end.
    if (EdgeStraight(steps, n, ring, e - 1, fits, known)) {
      const Line in = Along(EdgeFit(steps, n, ring, e - 1, fits, known), steps, n, a, b - 1);
      for (int k = b + 1; k <= b + kLongestCut && corner < 0; ++k) {
        if (d - k < kShortestCornerEdge || b - a < 2 * (k - b) || !Vouched(steps, n, k, d)) break;
        const Line out = Along(FitOnce(steps, n, k, d), steps, n, k, d - 1);
        if (!turns(in, out, k - b, d - k) || !OnLine(steps, n, k, d, out)) continue;
        corner = CutCorner(steps, n, p, in, out, b, k);
        to = k;
      }
    }
    if (corner < 0 && EdgeStraight(steps, n, ring, e + 1, fits, known)) {
      const Line out = Along(EdgeFit(steps, n, ring, e + 1, fits, known), steps, n, d, f - 1);
      for (int k = d - 1; k >= d - kLongestCut && corner < 0; --k) {
        if (k - b < kShortestCornerEdge || f - d < 2 * (d - k) || !Vouched(steps, n, b, k)) break;
        const Line in = Along(FitOnce(steps, n, b, k), steps, n, b, k - 1);
        if (!turns(in, out, d - k, k - b) || !OnLine(steps, n, b, k, in)) continue;
        corner = CutCorner(steps, n, p, in, out, k, d);
        vertex = e + 1, from = k, to = d;
      }
    }
    if (corner < 0) continue;
    ForgetCut(steps, n, from, to);
    vertices[WrapStep(vertex, m)] = WrapStep(corner, n);
    std::sort(vertices.begin(), vertices.end());
    known.assign(vertices.size(), 0);
  }
}

// Whether the polygon turns at b by as much as kLeastLatticeTurnCos says.
bool LatticeTurns(LatticePoint a, LatticePoint b, LatticePoint c) {
  const double ux = b.x - a.x, uy = b.y - a.y, vx = c.x - b.x, vy = c.y - b.y;
  const double lengths = std::sqrt((ux * ux + uy * uy) * (vx * vx + vy * vy));
  return lengths > 0 && ux * vx + uy * vy <= kLeastLatticeTurnCos * lengths;
}

}  // namespace

void MarkSharpCorners(const StepPoints& steps, int n, const LatticePoint* p,
                      const std::vector<std::int32_t>& vertices, const std::vector<Line>& fits,
                      double alphamax, std::vector<Segment>& segments) {
  const int m = static_cast<int>(vertices.size());
  if (alphamax >= kMostControl || m < 3 || static_cast<int>(segments.size()) != m) return;
  const Ring ring{vertices, n};
  std::vector<Point>& points = steps.buffers.points;
  for (int t = 0; t < m; ++t) {
    Segment& s = segments[t];
    if (s.kind == SegmentKind::Corner) continue;
    const int a = ring.Start(t - 1), b = ring.Start(t), c = ring.Start(t + 1);
    if (b - a < kShortestCornerEdge || c - b < kShortestCornerEdge) continue;
    if (!LatticeTurns(p[vertices[(t + m - 1) % m]], p[vertices[t]], p[vertices[(t + 1) % m]]))
      continue;
    const Line in = Along(fits[(t + m - 1) % m], steps, n, a, b - 1);
    const Line out = Along(fits[t], steps, n, b, c - 1);
    Point x;
    if (!in.ok || !out.ok || Dot(in.dir, out.dir) > kSharpestCutTurnCos ||
        !IntersectLines(in, out, x))
      continue;
    // A corner reaches no further from its lattice point than corners do.
    const LatticePoint v = p[vertices[t]];
    if (std::fabs(x.x - v.x) > kCornerReach || std::fabs(x.y - v.y) > kCornerReach) continue;
    // Round the vertex the step points keep to the two lines, closer than
    // to the curve that fits them best.
    const int from = (a + b) / 2, to = (b + c + 1) / 2;
    const Residual r = Measure(steps, n, from, to, [&](Point q) {
      return std::min(DistanceToLine(in, q), DistanceToLine(out, q));
    });
    if (!Straight(r)) continue;
    const Point p0 = in.at + Dot(steps.at[WrapStep(from, n)] - in.at, in.dir) * in.dir;
    const Point p3 = out.at + Dot(steps.at[WrapStep(to - 1, n)] - out.at, out.dir) * out.dir;
    points.clear();
    ForSteps(n, from, to, [&](int at) {
      if (steps.weight[at] > 0) points.push_back(steps.at[at]);
    });
    // Without points enough to tell the two apart, the curve stays.
    double ca = 0, cb = 0;
    if (points.size() < kFewestCornerPoints ||
        !FitCubicControls(p0, in.dir, p3, out.dir, points, steps.buffers.tau, ca, cb))
      continue;
    const CubicChords curve = ChordsOf(Cubic{p0, p0 + ca * in.dir, p3 - cb * out.dir, p3});
    if (!StraysAtLeast(steps, n, from, to, curve, r.rms * kCornerPreference)) continue;
    s.kind = SegmentKind::Corner;
    s.c1 = s.c2 = x;
  }
}

namespace {

// Splits edges whose trusted step points stray from their line by more than
// kMostBend at the farthest of them, again and again, as long as both
// halves keep kShortestSplitEdge steps: a bend the lattice took for straight.
void SplitBends(const StepPoints& steps, int n, std::vector<std::int32_t>& vertices) {
  for (std::size_t t = 0; t < vertices.size();) {
    const Ring ring{vertices, n};
    const int from = ring.Start(static_cast<int>(t)), to = ring.Start(static_cast<int>(t) + 1);
    // An edge too short to split is not fitted here: the merges may take it
    // into a longer line first.
    if (to - from < 2 * kShortestSplitEdge) {
      ++t;
      continue;
    }
    const Line line = FitOnce(steps, n, from, to);
    int farthest = -1;
    double most = kMostBend;
    for (int k = from + kShortestSplitEdge; k <= to - kShortestSplitEdge; ++k) {
      const int at = WrapStep(k, n);
      if (!line.ok || steps.weight[at] <= 0) continue;
      const double d = DistanceToLine(line, steps.at[at]);
      if (d > most) most = d, farthest = k;
    }
    if (farthest < 0) {
      ++t;
      continue;
    }
    // The new vertex follows t's, unless the last edge splits past the
    // path's start: then it comes first, and t's moves up by one.
    if (farthest < n) {
      vertices.insert(vertices.begin() + static_cast<std::ptrdiff_t>(t) + 1, farthest);
    } else {
      vertices.insert(vertices.begin(), farthest - n);
      ++t;
    }
  }
}

}  // namespace

void SimplifyGreyPolygon(StepPoints& steps, int n, const LatticePoint* p,
                         std::vector<std::int32_t>& vertices, std::vector<Line>& fits) {
  ForgetFits(steps, n);
  SplitBends(steps, n, vertices);
  std::vector<std::uint8_t>& settled = steps.buffers.settled;
  settled.assign(vertices.size(), 0);
  while (MergeStraights(steps, n, p, vertices, settled)) {
  }
  if (MergeBlips(steps, n, p, vertices)) {
    settled.assign(vertices.size(), 0);
    while (MergeStraights(steps, n, p, vertices, settled)) {
    }
  }
  std::vector<std::uint8_t>& known = settled;
  known.assign(vertices.size(), 0);
  fits.resize(vertices.size());
  SplitCuts(steps, n, p, vertices, fits, known);
  MergeCuts(steps, n, p, vertices, fits, known);
  const Ring ring{vertices, n};
  fits.resize(vertices.size());
  for (int t = 0; t < ring.size(); ++t) EdgeFit(steps, n, ring, t, fits, known);
}

namespace {

// The area of a convex polygon behind a line across the unit u, as the
// line's reach e along u from the origin moves: between the reaches of two
// corners the polygon's width changes linearly, so over each such slab the
// area grows as a quadratic. Cheaper than clipping at every reach the end
// is tried at.
class AreaBehind {
 public:
  // cornerReach[j]: Dot(poly.at[j], u), which the caller has already.
  // Each edge not square to u adds its reach across u to the width over its
  // own reaches: less it on the near side, where the corners (anticlockwise
  // in reach and across) run up the reaches, plus it on the far side. Summed
  // by corner, the area behind reach e is the sum over the corners j behind
  // it of alpha_j t^2 + beta_j t, with t = e - cornerReach[j]: the slabs
  // come from one pass up the corners sorted by reach.
  void Make(const ConvexPolygon& poly, const double* cornerReach, Point u) {
    const int k = poly.count;
    double across[8], alpha[8], beta[8];
    int order[8];
    for (int j = 0; j < k; ++j) {
      across[j] = Cross(u, poly.at[j]);
      alpha[j] = beta[j] = 0;
      int i = j;
      for (; i > 0 && cornerReach[order[i - 1]] > cornerReach[j]; --i) order[i] = order[i - 1];
      order[i] = j;
    }
    for (int j = 0, prev = k - 1; j < k; prev = j++) {
      const double run = cornerReach[j] - cornerReach[prev];
      if (run == 0) continue;
      const double half = 0.5 * (across[j] - across[prev]) / run;
      alpha[prev] -= half, alpha[j] += half;
      beta[prev] -= across[prev], beta[j] += across[j];
    }
    slabs_ = 0;
    double area = 0, width = 0, curve = 0;
    for (int i = 0; i + 1 < k; ++i) {
      const int j = order[i];
      width += beta[j], curve += alpha[j];
      const double lo = cornerReach[j], hi = cornerReach[order[i + 1]];
      if (!(hi > lo)) continue;
      slab_[slabs_++] = {lo, area, width, 2 * curve};
      const double d = hi - lo;
      area += d * (width + curve * d);
      width += 2 * curve * d;
    }
  }
  double At(double e) const {
    if (slabs_ == 0 || e <= slab_[0].from) return 0;
    int i = 0;
    while (i + 1 < slabs_ && slab_[i + 1].from <= e) ++i;
    const Slab& slab = slab_[i];
    const double t = e - slab.from;
    return slab.area + t * (slab.width + 0.5 * slab.slope * t);
  }

 private:
  struct Slab {
    double from, area, width, slope;
  };
  Slab slab_[7];
  int slabs_ = 0;
};

// The line a stroke ends on: the points q with Dot(q - o, normal) = reach.
struct EndLine {
  Point normal;
  double reach = 0;
};

// The pixels of an end's steps, each cut by the stroke's two sides once, and
// the cover the greys give each; only the end moves. A pixel wholly behind
// the end is its whole cut, one wholly beyond it none. A pixel beside two or
// three of the steps is one cut, weighed by their number at their covers'
// mean: the squared misfits differ from their sum by a constant, `fixed`,
// which also takes the pixels that lie wholly outside the sides.
struct EndPixels {
  struct Cut {
    ConvexPolygon poly;  // its corners less o
    double reach[8];     // of each corner along the end's normal from o
    double area = 0, near = 0, far = 0;
    double cover = 0, weight = 0;
    int x = 0, y = 0;
    mutable bool made = false;
    mutable AreaBehind behind;  // once made for the normal faced
  };
  static constexpr int kMost = 2 * (2 * kThinEndSteps + kLongestThinCap + 2);
  Cut cut[kMost];
  int count = 0;   // cuts
  int covers = 0;  // the steps' pixels the greys gave a cover
  double fixed = 0;
  Point o;

  EndPixels(const StepPoints& steps, const LatticePoint* p, int n, int from, int to, const Line& in,
            const Line& back, Point origin)
      : o(origin) {
    for (int k = from; k < to && covers + 2 <= kMost; ++k) {
      const int at = WrapStep(k, n);
      const StepPixels s = PixelsOfStep(p, n, at);
      const float given[2] = {steps.inkCover[at], steps.paperCover[at]};
      const int xs[2] = {s.x, s.x + s.nx}, ys[2] = {s.y, s.y + s.ny};
      for (int i = 0; i < 2; ++i) {
        if (given[i] < 0) continue;
        ++covers;
        Add(xs[i], ys[i], given[i], in, back);
      }
    }
    // Cuts outside the sides have no area behind any end.
    int kept = 0;
    for (int i = 0; i < count; ++i) {
      if (cut[i].poly.count == 0) {
        fixed += cut[i].weight * cut[i].cover * cut[i].cover;
        continue;
      }
      if (kept != i) cut[kept] = cut[i];
      ++kept;
    }
    count = kept;
  }

  // Takes pixel (x, y)'s cover c: a pixel met before keeps the running mean
  // of its covers (Welford's update), their spread going to `fixed`.
  void Add(int x, int y, double c, const Line& in, const Line& back) {
    for (int i = 0; i < count; ++i) {
      Cut& d = cut[i];
      if (d.x != x || d.y != y) continue;
      const double w = d.weight + 1, delta = c - d.cover;
      fixed += d.weight / w * delta * delta;
      d.cover += delta / w;
      d.weight = w;
      return;
    }
    Cut& d = cut[count++];
    d.x = x, d.y = y, d.cover = c, d.weight = 1;
    d.poly = PixelSquare(x, y);
    ClipInPlace(d.poly, in.at, in.dir);
    d.area = ClipInPlace(d.poly, back.at, back.dir);
    for (int j = 0; j < d.poly.count; ++j) d.poly.at[j] = d.poly.at[j] - o;
  }

  bool Blank() const { return count == 0; }

  void Face(Point normal) {
    for (int i = 0; i < count; ++i) {
      Cut& c = cut[i];
      c.made = false;
      c.near = 1e300;
      c.far = -1e300;
      for (int j = 0; j < c.poly.count; ++j) {
        const double reach = c.reach[j] = Dot(c.poly.at[j], normal);
        c.near = std::min(c.near, reach), c.far = std::max(c.far, reach);
      }
    }
  }

  // The squared misfits of the end at each of the reaches e[0..m) along the
  // normal last faced: each cut taken once for them all.
  void Errors(Point normal, const double* e, int m, double* sums) const {
    for (int j = 0; j < m; ++j) sums[j] = fixed;
    for (int i = 0; i < count; ++i) {
      const Cut& c = cut[i];
      for (int j = 0; j < m; ++j) {
        double a = 0;
        if (e[j] >= c.far) {
          a = c.area;
        } else if (e[j] > c.near) {
          if (!c.made) c.behind.Make(c.poly, c.reach, normal), c.made = true;
          a = c.behind.At(e[j]);
        }
        const double d = a - c.cover;
        sums[j] += c.weight * d * d;
      }
    }
  }
};

// Where the end of a stroke between the sides `in` and `back` lies so that
// the pixels of steps [from, to) are covered most nearly as the greys say
// (least squares), its normal turned from u by `angle`; sought in quarter
// pixels from half a pixel inside the outermost step point to a pixel
// beyond it, then polished on the parabola through the best and a tenth of
// a pixel either side.
constexpr int kScanned = 7;  // the outermost reach and the quarter pixels about it
EndLine FitEndAt(const StepPoints& steps, int n, int from, int to, EndPixels& pixels, Point u,
                 double angle, double& error) {
  const Point normal{u.x * std::cos(angle) - u.y * std::sin(angle),
                     u.x * std::sin(angle) + u.y * std::cos(angle)};
  pixels.Face(normal);
  double outermost = -1e300;
  for (int k = from; k < to; ++k)
    outermost = std::max(outermost, Dot(steps.at[WrapStep(k, n)] - pixels.o, normal));
  // The outermost step point's reach first, then the quarter pixels.
  double reaches[kScanned];
  const int m = kScanned;
  reaches[0] = outermost;
  for (int j = 1, quarter = -2; j < m; ++j, ++quarter) {
    if (quarter == 0) ++quarter;
    reaches[j] = outermost + 0.25 * quarter;
  }
  double errors[kScanned];
  pixels.Errors(normal, reaches, m, errors);
  double reach = outermost;
  error = errors[0];
  for (int j = 1; j < m; ++j)
    if (errors[j] < error) error = errors[j], reach = reaches[j];
  const double h = 0.1, around[2] = {reach - h, reach + h};
  double near[2];
  pixels.Errors(normal, around, 2, near);
  const double lower = near[0], upper = near[1], bend = lower + upper - 2 * error;
  double at = reach;
  if (lower < error) error = lower, at = reach - h;
  if (upper < error) error = upper, at = reach + h;
  if (bend > 0) {
    const double vertex = reach + std::clamp(0.5 * h * (lower - upper) / bend, -h, h);
    double v = 0;
    pixels.Errors(normal, &vertex, 1, &v);
    if (v < error) error = v, at = vertex;
  }
  return {normal, at};
}

// The end square across the stroke (normal u), or leaning up to
// kMostEndTilt either way where that explains the greys clearly better, as
// type and drawn strokes are often cut along the rows. The lean is sought
// only where the square end misfits, halving the step round the best.
EndLine FitEnd(const StepPoints& steps, const LatticePoint* p, int n, int from, int to,
               const Line& in, const Line& back, Point o, Point u) {
  EndPixels pixels(steps, p, n, from, to, in, back, o);
  double squareError = 0;
  const EndLine square = FitEndAt(steps, n, from, to, pixels, u, 0, squareError);
  // With no pixel between the sides, every end misfits the greys alike.
  if (squareError <= kSquareEndCover * kSquareEndCover * pixels.covers || pixels.Blank())
    return square;
  EndLine best = square;
  double least = squareError, angle = 0;
  int halvings = 0;
  for (double step = kMostEndTilt / 2; step >= kFinestEndTilt - 1e-9; step /= 2, ++halvings) {
    if ((halvings == 2 && least >= kHopelessAfterTwo * squareError) ||
        (halvings == 3 && least >= kHopelessAfterThree * squareError))
      break;
    const double centre = angle;
    for (const double tilt : {centre - step, centre + step}) {
      if (std::fabs(tilt) > kMostEndTilt + 1e-9) continue;
      double error = 0;
      const EndLine line = FitEndAt(steps, n, from, to, pixels, u, tilt, error);
      if (error < least) least = error, best = line, angle = tilt;
    }
  }
  // A leaning end must explain the greys clearly better than the square one.
  return least > kTiltGain * squareError ? square : best;
}

// The two corners of the end of a thin stroke whose sides run along `in`
// (towards the end) and `back` (away from it), where the outermost step
// points of [from, to) lie, o being the middle of the lattice's end; false
// when a corner reaches further from its lattice vertex (`firstAt`,
// `secondAt`) than a corner may, or the sides do not run back alongside.
bool ThinEnd(const StepPoints& steps, const LatticePoint* p, int n, const Line& in,
             const Line& back, Point o, Point firstAt, Point secondAt, int from, int to,
             Point& first, Point& second) {
  if (!in.ok || !back.ok || Dot(in.dir, back.dir) > -kThinEndCos) return false;
  if (std::fabs(Cross(in.dir, back.at - in.at)) > kWidestThinEnd) return false;
  const Point u = Unit(in.dir - back.dir);
  double end = -1e300;
  for (int k = from; k < to; ++k) end = std::max(end, Dot(steps.at[WrapStep(k, n)] - o, u));
  auto onEnd = [&](const Line& l, EndLine e) {
    return l.at + ((e.reach - Dot(l.at - o, e.normal)) / Dot(l.dir, e.normal)) * l.dir;
  };
  auto near = [&](Point q, Point vertex, double slack) {
    return std::fabs(q.x - vertex.x) <= kCornerReach + slack &&
           std::fabs(q.y - vertex.y) <= kCornerReach + slack;
  };
  // The search moves the end by a pixel at most: ends too far for that
  // are not sought.
  const EndLine square{u, end};
  if (!near(onEnd(in, square), firstAt, 1.5) || !near(onEnd(back, square), secondAt, 1.5))
    return false;
  const EndLine fitted = FitEnd(steps, p, n, from, to, in, back, o, u);
  first = onEnd(in, fitted);
  second = onEnd(back, fitted);
  return near(first, firstAt, 1.0) && near(second, secondAt, 1.0);
}

// A curve beside a corner moved to a stroke's end was fitted to the edge
// the lattice drew to where the corner was: the joint between them goes
// onto the stroke's side, and the control beside it moves with it.
void JointOntoSide(const Line& side, Point& joint, Point& control) {
  const Point d = side.at + Dot(joint - side.at, side.dir) * side.dir - joint;
  joint = joint + d;
  control = control + d;
}

// Where two corners meet, one of them moved to a stroke's end, the edge
// between them is straight: their joint goes to its middle.
void MeetMovedCorners(const std::vector<std::uint8_t>& moved, std::vector<Segment>& segments) {
  const std::size_t m = segments.size();
  for (std::size_t t = 0; t < m; ++t) {
    const std::size_t u = (t + 1) % m;
    Segment& s = segments[t];
    if ((moved[t] || moved[u]) && s.kind == SegmentKind::Corner &&
        segments[u].kind == SegmentKind::Corner)
      s.end = 0.5 * (s.c2 + segments[u].c2);
  }
}

}  // namespace

void SplitThinEnds(const StepPoints& steps, int n, const LatticePoint* p,
                   const std::vector<std::int32_t>& vertices, const std::vector<Line>& fits,
                   std::vector<Segment>& segments, std::vector<std::int32_t>& origins) {
  const int m = static_cast<int>(vertices.size());
  origins.clear();
  if (m < 3 || static_cast<int>(segments.size()) != m) return;
  const Ring ring{vertices, n};
  auto lattice = [&](int t) {
    const LatticePoint q = p[vertices[WrapStep(t, m)]];
    return Point{static_cast<double>(q.x), static_cast<double>(q.y)};
  };
  // Edge t's line, run along the path.
  auto side = [&](int t) {
    return Along(fits[WrapStep(t, m)], steps, n, ring.Start(t), ring.Start(t + 1) - 1);
  };
  // Whether the lattice turns back between edges t and u: only then can the
  // lines do so, and only then are they fitted at all.
  auto turnsBack = [&](int t, int u) {
    return Dot(lattice(t + 1) - lattice(t), lattice(u + 1) - lattice(u)) < 0;
  };
  // An end cut square by the lattice: a short edge between sides that run
  // back alongside each other. Its two vertices take the end's corners.
  std::vector<std::uint8_t>& moved = steps.buffers.moved;
  moved.assign(segments.size(), 0);
  for (int t = 0; t < m; ++t) {
    const int a = ring.Start(t - 1), b = ring.Start(t), c = ring.Start(t + 1),
              d = ring.Start(t + 2);
    if (c - b > kLongestThinCap || b - a < kShortestCornerEdge || d - c < kShortestCornerEdge ||
        !turnsBack(t - 1, t + 1))
      continue;
    Point first, second;
    const Point o = 0.5 * (lattice(t) + lattice(t + 1));
    if (!ThinEnd(steps, p, n, side(t - 1), side(t + 1), o, lattice(t), lattice(t + 1), b - 1, c + 1,
                 first, second))
      continue;
    Segment& s = segments[t];
    Segment& next = segments[(t + 1) % m];
    s.kind = next.kind = SegmentKind::Corner;
    s.c1 = s.c2 = first;
    s.end = 0.5 * (first + second);
    next.c1 = next.c2 = second;
    moved[t] = moved[(t + 1) % m] = 1;
    Segment& before = segments[WrapStep(t - 1, m)];
    if (before.kind == SegmentKind::Bezier) JointOntoSide(side(t - 1), before.end, before.c2);
    Segment& after = segments[WrapStep(t + 2, m)];
    if (after.kind == SegmentKind::Bezier) JointOntoSide(side(t + 1), next.end, after.c1);
  }
  MeetMovedCorners(moved, segments);
  // An end drawn to a point: one vertex turns back; it becomes two.
  std::vector<Segment>& out = steps.buffers.segments;
  out.clear();
  moved.clear();
  bool split = false;
  for (int t = 0; t < m; ++t) {
    const Segment s = segments[t];
    out.push_back(s);
    moved.push_back(0);
    origins.push_back(t);
    const int a = ring.Start(t - 1), b = ring.Start(t), c = ring.Start(t + 1);
    if (b - a < kShortestCornerEdge || c - b < kShortestCornerEdge || !turnsBack(t - 1, t))
      continue;
    Point first, second;
    if (!ThinEnd(steps, p, n, side(t - 1), side(t), lattice(t), lattice(t), lattice(t),
                 b - kThinEndSteps, b + kThinEndSteps, first, second))
      continue;
    Segment& cap = out.back();
    cap.kind = SegmentKind::Corner;
    cap.c1 = cap.c2 = first;
    cap.end = 0.5 * (first + second);
    Segment rest;
    rest.kind = SegmentKind::Corner;
    rest.c1 = rest.c2 = second;
    rest.end = s.end;
    out.push_back(rest);
    origins.push_back(t);
    Segment& before = out.size() >= 3 ? out[out.size() - 3] : segments[m - 1];
    if (before.kind == SegmentKind::Bezier) JointOntoSide(side(t - 1), before.end, before.c2);
    Segment& after = t + 1 < m ? segments[t + 1] : out[0];
    if (after.kind == SegmentKind::Bezier) JointOntoSide(side(t), out.back().end, after.c1);
    moved.back() = 1;
    moved.push_back(1);
    split = true;
  }
  if (!split) return;
  MeetMovedCorners(moved, out);
  segments.swap(out);
}
