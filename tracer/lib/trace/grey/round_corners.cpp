#include "trace/grey/round_corners.h"

#include <algorithm>
#include <cmath>

#include "geom/clip.h"

namespace {

// The pixels read round a corner: those beside the steps this near its
// lattice point, and at their turns, whose centres lie this near its
// vertex. A rounding of 2 px reaches 2 px along a square corner's lines,
// 2.9 px along a star's tip of 70 degrees. Chosen by hand.
constexpr int kRoundingSteps = 8;
constexpr double kRoundingWindow = 3.0;
// An arc reaches along its lines no further than this share of the
// shorter arm, which leaves its straight piece.
constexpr double kMostArmShare = 0.95;
// The arc is measured as chords: four keep the area an arc of 120 degrees
// loses under 0.02 px^2 at radius 2.
constexpr int kArcChords = 4;
// The radius that the missing ink or paper gives is tried, and this much
// smaller and larger: the pixels beside the steps hold most of it, not
// all, and the lines' misfit adds to it or takes away.
constexpr double kSmallestTriedRadius = 0.7, kLargestTriedRadius = 1.3;
// A corner is rounded only where some pixel refutes the sharp corner, its
// cover off by more than kRoundTolerance (the sharp corner's tolerance in
// the grey polygon), and the arc fits every pixel within it, the sum of
// their squared misfits at most kBetterFit of the sharp corner's: a vertex
// the lines carried past the shape leaves its pixels short too, but not as
// an arc would. Chosen on the grey bench's tuned rounded shapes: of the 349
// corners tested within 1.5 px of a corner of radius 1 px, 23 fell short
// of the share and 1 of the arc's tolerance (radius 2 px: 24 and 28 of
// 254); a rectangle of the fidelity cases 3 px wide whose short side's line
// leaned passed the share, not the tolerance. A star's inner corners, which
// turn by 50 degrees, rounded by 1 px miss the sharp corner's covers by
// 0.05 at most, and stay; so did two inner corners of the sharp stars that
// the share and the arc's tolerance took for rounded.
constexpr double kBetterFit = 0.5;
constexpr double kRoundTolerance = 0.08;

// A pixel cut by a few lines: up to 4 + kArcChords + 2 corners.
struct Piece {
  Point at[16];
  int count = 0;
};

// Keeps the part of `poly` where side * Cross(dir, q - at) >= 0.
void ClipPiece(Piece& poly, Point at, Point dir, double side) {
  Piece out;
  const int count = poly.count;
  for (int i = 0; i < count; ++i) {
    const Point a = poly.at[i], b = poly.at[i + 1 < count ? i + 1 : 0];
    const double fa = side * Cross(dir, a - at), fb = side * Cross(dir, b - at);
    if (fa >= 0 && out.count < 16) out.at[out.count++] = a;
    if ((fa >= 0) != (fb >= 0) && out.count < 16)
      out.at[out.count++] = a + (fa / (fa - fb)) * (b - a);
  }
  poly = out;
}

double PieceArea(const Piece& poly) {
  double twice = 0;
  for (int i = 0; i < poly.count; ++i)
    twice += Cross(poly.at[i], poly.at[i + 1 < poly.count ? i + 1 : 0]);
  return 0.5 * std::fabs(twice);
}

// The corner from -> v -> to rounded by radius r: where the arc meets its
// lines, and its points at kArcChords even steps.
struct Rounding {
  Point in, out;  // unit directions of the two lines
  double turn;    // signed, radians
  Point arc[kArcChords + 1];
};

Rounding RoundingOf(Point from, Point v, Point to, double r) {
  Rounding g;
  g.in = Unit(v - from);
  g.out = Unit(to - v);
  g.turn = std::atan2(Cross(g.in, g.out), Dot(g.in, g.out));
  const double reach = r * std::tan(0.5 * std::fabs(g.turn));
  const Point t1 = v - reach * g.in;
  // The centre lies across the first line on the side the path turns to.
  Point normal{-g.in.y, g.in.x};
  if (Dot(normal, g.out) < 0) normal = -normal;
  const Point centre = t1 + r * normal;
  const Point w = t1 - centre;
  for (int j = 0; j <= kArcChords; ++j) {
    const double a = g.turn * j / kArcChords, c = std::cos(a), s = std::sin(a);
    g.arc[j] = centre + Point{w.x * c - w.y * s, w.x * s + w.y * c};
  }
  return g;
}

// The area of pixel (x, y) inside the rounded corner (as WedgeIn's side).
double RoundedIn(int x, int y, Point from, Point v, Point to, const Rounding& g, double side) {
  Piece poly;
  poly.at[0] = {static_cast<double>(x), static_cast<double>(y)};
  poly.at[1] = {x + 1.0, static_cast<double>(y)};
  poly.at[2] = {x + 1.0, y + 1.0};
  poly.at[3] = {static_cast<double>(x), y + 1.0};
  poly.count = 4;
  ClipPiece(poly, from, v - from, side);
  ClipPiece(poly, v, to - v, side);
  for (int j = 0; j < kArcChords && poly.count > 0; ++j)
    ClipPiece(poly, g.arc[j], g.arc[j + 1] - g.arc[j], side);
  return PieceArea(poly);
}

// The pixels beside the steps within kRoundingSteps of point `at` and its
// turns whose greys are known and whose centre lies within the window of v.
void GatherPixels(const StepPoints& steps, int n, const LatticePoint* p, int at, Point from,
                  Point v, Point to, double side, std::vector<RoundScratch::Pixel>& pixels) {
  pixels.clear();
  auto add = [&](int x, int y, float cover) {
    if (cover < 0) return;
    const Point centre{x + 0.5, y + 0.5};
    const Point d = centre - v;
    if (Dot(d, d) > kRoundingWindow * kRoundingWindow) return;
    // Past a joint the pixels are the next corner's.
    if (Dot(centre - from, v - from) < 0 || Dot(centre - to, v - to) < 0) return;
    for (const RoundScratch::Pixel& q : pixels)
      if (q.x == x && q.y == y) return;
    pixels.push_back({x, y, side > 0 ? cover : 1.0 - cover});
  };
  for (int d = -kRoundingSteps; d <= kRoundingSteps; ++d) {
    const int k = WrapStep(at + d, n);
    const StepPixels s = PixelsOfStep(p, n, k);
    add(s.x, s.y, steps.inkCover[k]);
    add(s.x + s.nx, s.y + s.ny, steps.paperCover[k]);
    int tx = 0, ty = 0;
    if (steps.turnCover[k] >= 0 && TurnPixel(p, n, k, tx, ty)) add(tx, ty, steps.turnCover[k]);
  }
}

// How far the pixels' covers stray from what the corner rounded by r
// (sharp for r = 0) would cover: the sum of squares and the largest.
struct Misfit {
  double squares = 0, most = 0;
};

Misfit MisfitOf(const std::vector<RoundScratch::Pixel>& pixels, Point from, Point v, Point to,
                double side, double r) {
  Misfit f;
  const Rounding g = RoundingOf(from, v, to, r);
  for (const RoundScratch::Pixel& q : pixels) {
    const double in =
        r > 0 ? RoundedIn(q.x, q.y, from, v, to, g, side) : WedgeIn(q.x, q.y, from, v, to, side);
    const double e = in - q.room;
    f.squares += e * e;
    f.most = std::max(f.most, std::fabs(e));
  }
  return f;
}

// The radius the greys show the corner from -> v -> to at lattice point
// `at` rounded by, or 0 where they show no rounding.
double RoundingRadius(const StepPoints& steps, int n, const LatticePoint* p, int at, Point from,
                      Point v, Point to, RoundScratch& scratch) {
  const double turn = Cross(v - from, to - v);
  if (turn == 0) return 0;
  const double side = turn > 0 ? 1 : -1;
  GatherPixels(steps, n, p, at, from, v, to, side, scratch.pixels);
  double missing = 0;
  for (const RoundScratch::Pixel& q : scratch.pixels)
    missing += WedgeIn(q.x, q.y, from, v, to, side) - q.room;
  const Point in = Unit(v - from), out = Unit(to - v);
  const double angle = std::fabs(std::atan2(Cross(in, out), Dot(in, out)));
  const double half = std::tan(0.5 * angle), shape = half - 0.5 * angle;
  if (!(shape > 1e-6) || !(missing > 0)) return 0;
  // A rounding of radius r leaves the wedge short by r^2 (tan(a/2) - a/2).
  const double guess = std::sqrt(missing / shape);
  if (kLargestTriedRadius * guess < kRoundestSharpCorner) return 0;
  const double arm = std::sqrt(std::min(Dot(from - v, from - v), Dot(to - v, to - v)));
  const double most = kMostArmShare * arm / half;
  const Misfit sharp = MisfitOf(scratch.pixels, from, v, to, side, 0);
  double best = 0;
  Misfit bestFit = sharp;
  for (double f : {kSmallestTriedRadius, 1.0, kLargestTriedRadius}) {
    const double r = std::min(most, f * guess);
    const Misfit fit = MisfitOf(scratch.pixels, from, v, to, side, r);
    if (fit.squares < bestFit.squares) best = r, bestFit = fit;
  }
  const bool round = sharp.most > kRoundTolerance && bestFit.most <= kRoundTolerance &&
                     bestFit.squares <= kBetterFit * sharp.squares;
  return round ? best : 0;
}

Segment Straight(Point from, Point to) {
  Segment s;
  s.kind = SegmentKind::Bezier;
  s.c1 = Lerp(from, to, 1.0 / 3);
  s.c2 = Lerp(from, to, 2.0 / 3);
  s.end = to;
  return s;
}

// Corner `s` from `from` rounded by r: appended as a straight piece, the
// arc and a straight piece.
void AppendRounded(Point from, const Segment& s, double r, std::int32_t origin,
                   RoundScratch& scratch) {
  const Point v = s.c2;
  const Rounding g = RoundingOf(from, v, s.end, r);
  const double reach = r * std::tan(0.5 * std::fabs(g.turn));
  const Point t1 = v - reach * g.in, t2 = v + reach * g.out;
  const double arm = 4.0 / 3.0 * std::tan(0.25 * std::fabs(g.turn)) * r;
  scratch.segments.push_back(Straight(from, t1));
  Segment arc;
  arc.kind = SegmentKind::Bezier;
  arc.c1 = t1 + arm * g.in;
  arc.c2 = t2 - arm * g.out;
  arc.end = t2;
  scratch.segments.push_back(arc);
  scratch.segments.push_back(Straight(t2, s.end));
  for (int i = 0; i < 3; ++i) scratch.origins.push_back(origin);
}

}  // namespace

void RoundCornersToCovers(const StepPoints& steps, int n, const LatticePoint* p,
                          const std::vector<std::int32_t>& vertices,
                          std::vector<std::int32_t>& origins, std::vector<Segment>& segments,
                          RoundScratch& scratch) {
  const int m = static_cast<int>(segments.size());
  if (m < 3 || static_cast<int>(origins.size()) != m) return;
  scratch.segments.clear();
  scratch.origins.clear();
  bool any = false;
  for (int t = 0; t < m; ++t) {
    const Segment& s = segments[t];
    const Point from = segments[(t + m - 1) % m].end, v = s.c2, to = s.end;
    double r = 0;
    const double arm = kShortestRoundedArm * kShortestRoundedArm;
    if (s.kind == SegmentKind::Corner && Dot(from - v, from - v) >= arm &&
        Dot(to - v, to - v) >= arm)
      r = RoundingRadius(steps, n, p, vertices[origins[t]], from, v, to, scratch);
    if (r >= kRoundestSharpCorner) {
      AppendRounded(from, s, r, origins[t], scratch);
      any = true;
    } else {
      scratch.segments.push_back(s);
      scratch.origins.push_back(origins[t]);
    }
  }
  if (!any) return;
  segments.swap(scratch.segments);
  origins.swap(scratch.origins);
}
