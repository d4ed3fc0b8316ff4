#include "trace/grey/thin_ends.h"

#include <algorithm>
#include <cmath>

#include "geom/clip.h"
#include "trace/grey/step_runs.h"
#include "trace/lattice/refine.h"

namespace {

// A corner whose edges run back within this angle of each other (45 degrees),
// this close together, is the end of a thin stroke, which the lattice draws
// to a point. kThinEndSteps steps either side of it show where it ends.
// Chosen by hand; no record of the cases (the angle came in at 30 degrees
// and was widened to 45 with no figure given).
constexpr double kThinEndCos = 0.707;
constexpr double kWidestThinEnd = 2.5;
constexpr int kThinEndSteps = 2;
// A lattice edge of this many steps at most between two such sides is the
// end cut square. Chosen by hand: 3 at first, 5 since ends may lean; no
// record of the cases.
constexpr int kLongestThinCap = 5;
// How far an end may lean from square across its stroke, how finely the
// lean is sought, how much better than square a leaning end must fit the
// greys to be taken, and the RMS misfit in covered fraction below which the
// square end is kept unsought (about the greys' own noise). Chosen by hand;
// no record of the cases.
constexpr double kMostEndTilt = 0.7;     // radians, 40 degrees
constexpr double kFinestEndTilt = 0.04;  // about 2.5 degrees
constexpr double kTiltGain = 0.7;
constexpr double kSquareEndCover = 0.06;
// The lean's step is halved round the best so far; the finer halvings lower
// the misfit by little (on the bench's frames and cases, by under a third of
// the square end's after two, a tenth after three), so a search whose best
// lean still misfits this much, against the square end, stops there.
// Chosen where no end of those frames and cases leans otherwise, the digest
// and the lab's motion sequences unchanged; the one-thread text page went
// from 4,372.9M to 4,286.5M instructions.
constexpr double kHopelessAfterTwo = 0.95;
constexpr double kHopelessAfterThree = 0.85;
// An end is sought in steps of kEndScanStep from half a pixel inside the
// outermost step point to a pixel beyond it, then polished on the parabola
// through the best reach and kEndPolish either side. Chosen by hand, with no
// figures recorded: least squares in quarter pixels, then twentieths, took
// over from matching the ends' total cover, which drew them worse; the
// parabola took over from the twentieths once ends could lean.
constexpr double kEndScanStep = 0.25;
constexpr double kEndPolish = 0.1;
// How far beyond kCornerReach of its lattice vertex an end's corner may lie:
// on the square end, before the search, and on the end found. The search
// moves the end by a pixel at most, so ends too far for that are not
// sought. Chosen by hand, with no record of the cases: the end found was
// first held within 0.5 of the end's middle, the square end within 1.5
// (that 0.5 and the search's pixel); since ends may lean, each corner is
// held within 1 of its own vertex, and the square end's 1.5 stayed.
constexpr double kSquareEndSlack = 1.5;
constexpr double kFoundEndSlack = 1.0;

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
    reaches[j] = outermost + kEndScanStep * quarter;
  }
  double errors[kScanned];
  pixels.Errors(normal, reaches, m, errors);
  double reach = outermost;
  error = errors[0];
  for (int j = 1; j < m; ++j)
    if (errors[j] < error) error = errors[j], reach = reaches[j];
  const double h = kEndPolish, around[2] = {reach - h, reach + h};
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
  if (!near(onEnd(in, square), firstAt, kSquareEndSlack) ||
      !near(onEnd(back, square), secondAt, kSquareEndSlack))
    return false;
  const EndLine fitted = FitEnd(steps, p, n, from, to, in, back, o, u);
  first = onEnd(in, fitted);
  second = onEnd(back, fitted);
  return near(first, firstAt, kFoundEndSlack) && near(second, secondAt, kFoundEndSlack);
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

// The path's polygon as the thin-end passes read it.
struct EndView {
  const StepPoints& steps;
  int n;
  const LatticePoint* p;
  const std::vector<std::int32_t>& vertices;
  const std::vector<Line>& fits;
  Ring ring;
  int m;

  Point Lattice(int t) const {
    const LatticePoint q = p[vertices[WrapStep(t, m)]];
    return Point{static_cast<double>(q.x), static_cast<double>(q.y)};
  }
  // Edge t's line, run along the path.
  Line Side(int t) const {
    return AlongPath(fits[WrapStep(t, m)], steps, n, ring.Start(t), ring.Start(t + 1) - 1);
  }
  // Whether the lattice turns back between edges t and u: only then can
  // the lines do so, and only then are they fitted at all.
  bool TurnsBack(int t, int u) const {
    return Dot(Lattice(t + 1) - Lattice(t), Lattice(u + 1) - Lattice(u)) < 0;
  }
};

// An end cut square by the lattice: a short edge between sides that run
// back alongside each other. Its two vertices take the end's corners;
// moved[t] marks segment t as one of them.
void SquareCutEnds(const EndView& v, std::vector<Segment>& segments,
                   std::vector<std::uint8_t>& moved) {
  const int m = v.m;
  moved.assign(segments.size(), 0);
  for (int t = 0; t < m; ++t) {
    const int a = v.ring.Start(t - 1), b = v.ring.Start(t), c = v.ring.Start(t + 1),
              d = v.ring.Start(t + 2);
    if (c - b > kLongestThinCap || b - a < kShortestCornerEdge || d - c < kShortestCornerEdge ||
        !v.TurnsBack(t - 1, t + 1))
      continue;
    Point first, second;
    const Point o = 0.5 * (v.Lattice(t) + v.Lattice(t + 1));
    if (!ThinEnd(v.steps, v.p, v.n, v.Side(t - 1), v.Side(t + 1), o, v.Lattice(t), v.Lattice(t + 1),
                 b - 1, c + 1, first, second))
      continue;
    Segment& s = segments[t];
    Segment& next = segments[(t + 1) % m];
    s.kind = next.kind = SegmentKind::Corner;
    s.c1 = s.c2 = first;
    s.end = 0.5 * (first + second);
    next.c1 = next.c2 = second;
    moved[t] = moved[(t + 1) % m] = 1;
    Segment& before = segments[WrapStep(t - 1, m)];
    if (before.kind == SegmentKind::Bezier) JointOntoSide(v.Side(t - 1), before.end, before.c2);
    Segment& after = segments[WrapStep(t + 2, m)];
    if (after.kind == SegmentKind::Bezier) JointOntoSide(v.Side(t + 1), next.end, after.c1);
  }
  MeetMovedCorners(moved, segments);
}

// An end drawn to a point: one vertex turns back; it becomes two, in `out`,
// with out[i] from vertex origins[i]; the joints beside it move onto the
// stroke's sides in `segments` too, before the segments are copied. False,
// and `out` not to be used, when no end splits.
bool SplitPointedEnds(const EndView& v, std::vector<Segment>& segments, std::vector<Segment>& out,
                      std::vector<std::int32_t>& origins, std::vector<std::uint8_t>& moved) {
  const int m = v.m;
  out.clear();
  moved.clear();
  bool split = false;
  for (int t = 0; t < m; ++t) {
    const Segment s = segments[t];
    out.push_back(s);
    moved.push_back(0);
    origins.push_back(t);
    const int a = v.ring.Start(t - 1), b = v.ring.Start(t), c = v.ring.Start(t + 1);
    if (b - a < kShortestCornerEdge || c - b < kShortestCornerEdge || !v.TurnsBack(t - 1, t))
      continue;
    Point first, second;
    if (!ThinEnd(v.steps, v.p, v.n, v.Side(t - 1), v.Side(t), v.Lattice(t), v.Lattice(t),
                 v.Lattice(t), b - kThinEndSteps, b + kThinEndSteps, first, second))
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
    if (before.kind == SegmentKind::Bezier) JointOntoSide(v.Side(t - 1), before.end, before.c2);
    Segment& after = t + 1 < m ? segments[t + 1] : out[0];
    if (after.kind == SegmentKind::Bezier) JointOntoSide(v.Side(t), out.back().end, after.c1);
    moved.back() = 1;
    moved.push_back(1);
    split = true;
  }
  return split;
}

}  // namespace

void SplitThinEnds(const StepPoints& steps, int n, const LatticePoint* p,
                   const std::vector<std::int32_t>& vertices, const std::vector<Line>& fits,
                   std::vector<Segment>& segments, std::vector<std::int32_t>& origins,
                   ThinEndScratch& scratch) {
  const int m = static_cast<int>(vertices.size());
  origins.clear();
  if (m < 3 || static_cast<int>(segments.size()) != m) return;
  const EndView view{steps, n, p, vertices, fits, Ring{vertices, n}, m};
  SquareCutEnds(view, segments, scratch.moved);
  if (!SplitPointedEnds(view, segments, scratch.segments, origins, scratch.moved)) return;
  MeetMovedCorners(scratch.moved, scratch.segments);
  segments.swap(scratch.segments);
}
