#include "trace/grey/simplify_polygon.h"

#include <algorithm>
#include <cmath>

#include "geom/clip.h"
#include "trace/grey/step_runs.h"

namespace {

// A corner cut by the lattice polygon shows as an edge of this many steps
// at most, between edges at least twice as long, turning this much. Chosen
// by hand; no record of the cases.
constexpr int kLongestCut = 4;
// How far, in covered fraction, a pixel may stray from what a sharp corner
// would cover for the corner to be believed: above the greys' own error on
// noisy pictures, below what rounding the corner by a pixel takes away.
// Chosen by hand; no record of the cases.
constexpr double kCoverTolerance = 0.08;
// A cut of one step is split off only at a corner turning this much, its
// pixels lying almost as either line alone would cover them. Chosen by hand
// on the top of a stem three pixels wide, as of a U at 16 px/em, whose far
// corner came out 1.7 px above the stem; no alternative recorded. With the
// split the grey bench's glyphs 16/24/40 px/em went from 0.843/0.629/0.422
// to 0.817/0.608/0.406 and its stars from 0.520 to 0.426.
constexpr double kSharpestOneStepCutCos = 0.5;  // 60 degrees
// A cut with less than twice its steps of edge beyond it is no corner when
// it turns further than this: the end of a thin stroke, left to the thin
// ends. Chosen on the grey bench against the rule it replaced, a square
// corner alone (within 0.2 of cos 90 degrees), which took the cuts of
// shallow corners too: glyphs 16/24/40 px/em 0.821/0.612/0.408 to
// 0.817/0.607/0.407, stars 0.430 to 0.427, the 14 px/em word's jitter 0.0275
// to 0.0272 px; split off, the ends of a small w's strokes came and went
// from frame to frame.
constexpr double kSharpestShortCutCos = -0.2;  // 102 degrees
// A cut's corner lies within this of the cut's nearest lattice point.
// Chosen by hand; no record of the cases.
constexpr double kFarthestCorner = 2.0;
// A lattice edge merged into a line runs within this angle of it (its
// chord can lean by a step over its length); a staircase's step merged into
// its straight edge is shorter than kShortestChord steps, between edges of
// kShortestChord or more. Chosen by hand; no record of the cases.
constexpr double kLeastChordCos = 0.9;
constexpr int kShortestChord = 3;
// Lattice chords that turn by between 60 and 120 degrees keep their vertex
// without a line fitted: no line runs within kLeastChordCos of both. Chosen
// by hand; no record of the cases.
constexpr double kUnfittedTurnCos = 0.5;  // 60 degrees
// An edge whose step points stray further than this from its line bends:
// the lattice's straight runs take in up to 1/2 pixel. Chosen by hand; no
// record of the cases.
constexpr double kMostBend = 0.25;
// Both halves of a split bend keep this many steps. Chosen on moving
// discs: splits down to one step were tried, and edges of three steps kept
// the discs steady; no figures recorded.
constexpr int kShortestSplitEdge = 3;

// The polygon's passes fit the same runs again and again while the step
// points stay as they are: FitStepLine once for each.
// A run this short is fitted again each time it is asked for: keeping its
// line costs more than fitting it, and a maze-like path has millions.
constexpr int kShortestKeptFit = 8;

void ForgetFits(SimplifyScratch& scratch) {
  for (const FittedRun& run : scratch.runs) scratch.runFrom[run.first] = -1;
  scratch.runs.clear();
}

Line FitOnce(const StepPoints& steps, int n, int from, int to, SimplifyScratch& b) {
  const int first = WrapStep(from, n), length = to - from;
  if (length < kShortestKeptFit) return FitStepLine(steps, n, from, to, b.line);
  for (int r = b.runFrom[first]; r >= 0; r = b.runs[r].next)
    if (b.runs[r].length == length) return b.runs[r].line;
  const Line line = FitStepLine(steps, n, from, to, b.line);
  b.runs.push_back({first, length, b.runFrom[first], line});
  b.runFrom[first] = static_cast<std::int32_t>(b.runs.size() - 1);
  return line;
}

// Whether the chord of the lattice points from..to runs along the line: a
// line through a short edge and a long one says nothing of the short one.
bool ChordAlong(const LatticePoint* p, int n, int from, int to, const Line& line) {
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
// degrees: no line then runs within ChordAlong's angle of both, so the vertex
// stays without its line being fitted.
bool Turns(const LatticePoint* p, int n, int from, int at, int to) {
  const LatticePoint a = p[WrapStep(from, n)], b = p[WrapStep(at, n)], c = p[WrapStep(to, n)];
  const double ux = b.x - a.x, uy = b.y - a.y, vx = c.x - b.x, vy = c.y - b.y;
  const double uu = ux * ux + uy * uy, vv = vx * vx + vy * vy, uv = ux * vx + uy * vy;
  return uu > 0 && vv > 0 && uv * uv < kUnfittedTurnCos * kUnfittedTurnCos * uu * vv;
}

// Removes both ends of each short edge whose neighbours and itself lie on
// one line: a step of a straight edge's staircase, which points any way and
// so passes no test of direction on its own.
bool MergeBlips(const StepPoints& steps, int n, const LatticePoint* p,
                std::vector<std::int32_t>& vertices, SimplifyScratch& scratch) {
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
    const Line line = FitOnce(steps, n, a, d, scratch);
    if (!line.ok || !ChordAlong(p, n, a, b, line) || !ChordAlong(p, n, c, d, line) ||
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
                    std::vector<std::int32_t>& vertices, SimplifyScratch& scratch) {
  std::vector<std::uint8_t>& settled = scratch.settled;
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
    const Line line = vouched ? FitOnce(steps, n, from, to, scratch) : Line{};
    if (line.ok && ChordAlong(p, n, from, at, line) && ChordAlong(p, n, at, to, line) &&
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
             SimplifyScratch& scratch) {
  std::vector<std::uint8_t>& known = scratch.known;
  t = WrapStep(t, ring.size());
  if (!(known[t] & kFitKnown)) {
    fits[t] = FitOnce(steps, n, ring.Start(t), ring.Start(t + 1), scratch);
    known[t] = kFitKnown;
  }
  return fits[t];
}

// Whether edge t's step points lie on its line.
bool EdgeStraight(const StepPoints& steps, int n, const Ring& ring, int t, std::vector<Line>& fits,
                  SimplifyScratch& scratch) {
  const Line line = EdgeFit(steps, n, ring, t, fits, scratch);
  std::uint8_t& k = scratch.known[WrapStep(t, ring.size())];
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
void ForgetCut(StepPoints& steps, int n, int from, int to, SimplifyScratch& scratch) {
  ForSteps(n, from, to, [&](int at) { steps.weight[at] = 0; });
  ForgetFits(scratch);
}

// Vertex t (of the polygon's increasing vertices) moved to path point `to`
// on one of its edges, and the lines of its two edges forgotten. Within its
// edges it stays in order but where it passes the path's first point: then
// it moves to the other end of the list, and every line is forgotten.
void MoveVertex(std::vector<std::int32_t>& vertices, int t, std::int32_t to,
                std::vector<std::uint8_t>& known) {
  const int m = static_cast<int>(vertices.size());
  vertices[t] = to;
  const bool early = t > 0 && vertices[t - 1] > to;
  const bool late = t + 1 < m && vertices[t + 1] < to;
  if (early || late) {
    std::sort(vertices.begin(), vertices.end());
    known.assign(vertices.size(), 0);
    return;
  }
  known[t] = 0;
  known[WrapStep(t - 1, m)] = 0;
}

bool MergeCuts(StepPoints& steps, int n, const LatticePoint* p, std::vector<std::int32_t>& vertices,
               std::vector<Line>& fits, SimplifyScratch& scratch) {
  const Ring ring{vertices, n};
  bool merged = false;
  for (int e = 0; e < ring.size() && ring.size() > 3; ++e) {
    const int a = ring.Start(e - 1), b = ring.Start(e), c = ring.Start(e + 1),
              d = ring.Start(e + 2);
    const int cut = c - b;
    if (cut > kLongestCut || b - a < 2 * cut || d - c < 2 * cut) continue;
    const Line in = AlongPath(EdgeFit(steps, n, ring, e - 1, fits, scratch), steps, n, a, b - 1);
    const Line out = AlongPath(EdgeFit(steps, n, ring, e + 1, fits, scratch), steps, n, c, d - 1);
    if (!in.ok || !out.ok || Dot(in.dir, out.dir) > kSharpestCutTurnCos ||
        !EdgeStraight(steps, n, ring, e - 1, fits, scratch) ||
        !EdgeStraight(steps, n, ring, e + 1, fits, scratch))
      continue;
    const int nearest = CutCorner(steps, n, p, in, out, b, c);
    if (nearest < 0) continue;
    ForgetCut(steps, n, b, c, scratch);
    // The cut's end vertex goes; where it was the first, e moves down one.
    const int m = ring.size(), gone = WrapStep(e + 1, m);
    vertices.erase(vertices.begin() + gone);
    scratch.known.erase(scratch.known.begin() + gone);
    fits.erase(fits.begin() + gone);
    MoveVertex(vertices, gone > e ? e : e - 1, WrapStep(nearest, n), scratch.known);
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
               std::vector<Line>& fits, SimplifyScratch& scratch) {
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
    if (EdgeStraight(steps, n, ring, e - 1, fits, scratch)) {
      const Line in = AlongPath(EdgeFit(steps, n, ring, e - 1, fits, scratch), steps, n, a, b - 1);
      for (int k = b + 1; k <= b + kLongestCut && corner < 0; ++k) {
        if (d - k < kShortestCornerEdge || b - a < 2 * (k - b) || !Vouched(steps, n, k, d)) break;
        const Line out = AlongPath(FitOnce(steps, n, k, d, scratch), steps, n, k, d - 1);
        if (!turns(in, out, k - b, d - k) || !OnLine(steps, n, k, d, out)) continue;
        corner = CutCorner(steps, n, p, in, out, b, k);
        to = k;
      }
    }
    if (corner < 0 && EdgeStraight(steps, n, ring, e + 1, fits, scratch)) {
      const Line out = AlongPath(EdgeFit(steps, n, ring, e + 1, fits, scratch), steps, n, d, f - 1);
      for (int k = d - 1; k >= d - kLongestCut && corner < 0; --k) {
        if (k - b < kShortestCornerEdge || f - d < 2 * (d - k) || !Vouched(steps, n, b, k)) break;
        const Line in = AlongPath(FitOnce(steps, n, b, k, scratch), steps, n, b, k - 1);
        if (!turns(in, out, d - k, k - b) || !OnLine(steps, n, b, k, in)) continue;
        corner = CutCorner(steps, n, p, in, out, k, d);
        vertex = e + 1, from = k, to = d;
      }
    }
    if (corner < 0) continue;
    ForgetCut(steps, n, from, to, scratch);
    MoveVertex(vertices, WrapStep(vertex, m), WrapStep(corner, n), scratch.known);
  }
}

// Splits edges whose trusted step points stray from their line by more than
// kMostBend at the farthest of them, again and again, as long as both
// halves keep kShortestSplitEdge steps: a bend the lattice took for straight.
void SplitBends(const StepPoints& steps, int n, std::vector<std::int32_t>& vertices,
                SimplifyScratch& scratch) {
  for (std::size_t t = 0; t < vertices.size();) {
    const Ring ring{vertices, n};
    const int from = ring.Start(static_cast<int>(t)), to = ring.Start(static_cast<int>(t) + 1);
    // An edge too short to split is not fitted here: the merges may take it
    // into a longer line first.
    if (to - from < 2 * kShortestSplitEdge) {
      ++t;
      continue;
    }
    const Line line = FitOnce(steps, n, from, to, scratch);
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
                         std::vector<std::int32_t>& vertices, std::vector<Line>& fits,
                         SimplifyScratch& scratch) {
  scratch.runFrom.assign(static_cast<std::size_t>(n), -1);
  scratch.runs.clear();
  SplitBends(steps, n, vertices, scratch);
  scratch.settled.assign(vertices.size(), 0);
  while (MergeStraights(steps, n, p, vertices, scratch)) {
  }
  if (MergeBlips(steps, n, p, vertices, scratch)) {
    scratch.settled.assign(vertices.size(), 0);
    while (MergeStraights(steps, n, p, vertices, scratch)) {
    }
  }
  scratch.known.assign(vertices.size(), 0);
  fits.resize(vertices.size());
  SplitCuts(steps, n, p, vertices, fits, scratch);
  MergeCuts(steps, n, p, vertices, fits, scratch);
  const Ring ring{vertices, n};
  fits.resize(vertices.size());
  for (int t = 0; t < ring.size(); ++t) EdgeFit(steps, n, ring, t, fits, scratch);
}
