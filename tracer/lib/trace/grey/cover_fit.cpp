#include "trace/grey/cover_fit.h"

#include <algorithm>
#include <cmath>

namespace {

// Rounds of the fit, each from the outline the last one left. Chosen on the
// fidelity and motion benches, with the passes below: four rounds of one
// pass gain less than two of three, and cut the outline twice as often (no
// figures recorded for either).
constexpr int kCoverRounds = 2;
// Passes over the points within a round, where the pixels' ink is taken as
// linear in the moves: each pass settles what the last one's moves
// unsettled in their neighbours.
constexpr int kCoverPasses = 3;
// A point moves by at most this in one pass, and this far in all: the
// pixels' ink is linear in the moves only so far, and noise in the greys
// must not carry a point off its pixels. Chosen by hand; no record of the
// cases.
constexpr double kMostCoverStep = 0.25;
constexpr double kMostCoverMove = 0.75;
// Holds back a point whose pixels barely feel it. Chosen by hand; no record
// of the cases.
constexpr double kCoverDamping = 0.01;
// A curve is cut into lines no longer than this for the pixels it crosses.
// Chosen by hand; no record of the cases.
constexpr double kLongestCurvePiece = 0.5;
constexpr int kMostCurvePieces = 32;
// An arm kept at least this long: its tangent must not turn over. Chosen
// by hand; no record of the cases.
constexpr double kShortestArm = 0.05;
// Beyond this the outline is far outside any picture: left as it is.
constexpr double kFarthest = 1 << 24;

// Four points to move per segment: its end joint along the normal there,
// the curve's two arms along their tangents, or the corner's vertex along
// x and y, and the turn of the tangent at its end joint between two curves.
constexpr int kPointsPerSegment = 4;
// A tangent turns by at most this (radians) in one pass, and this far in
// all. Chosen on the grey bench, which gains nothing from more; no figures
// recorded.
constexpr double kMostTurnStep = 0.1;
constexpr double kMostTurn = 0.3;

// Without SSE4.1, std::floor is a library call; outlines lie well within
// an int here.
int Floor(double v) {
  const int i = static_cast<int>(v);
  return i - (v < i);
}

// The line a -> b, its parameters ta -> tb on its segment, cut at every
// pixel edge it crosses.
void AddLine(Point a, Point b, float ta, float tb, std::uint8_t line,
             std::vector<CoverPiece>& pieces) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double length = std::sqrt(dx * dx + dy * dy);
  if (!(length > 1e-12)) return;
  const Point paper{dy / length, -dx / length};
  constexpr double kNever = 2;
  // The first pixel edge on from a: for a on an edge, the next one.
  const double nextX = dx > 0 ? Floor(a.x) + 1 : -Floor(-a.x) - 1;
  const double nextY = dy > 0 ? Floor(a.y) + 1 : -Floor(-a.y) - 1;
  double tx = dx != 0 ? (nextX - a.x) / dx : kNever, ty = dy != 0 ? (nextY - a.y) / dy : kNever;
  const double stepX = dx != 0 ? 1 / std::fabs(dx) : kNever;
  const double stepY = dy != 0 ? 1 / std::fabs(dy) : kNever;
  double t0 = 0;
  while (t0 < 1) {
    const double t1 = std::min({tx, ty, 1.0});
    if (t1 > t0) {
      const double xm = a.x + 0.5 * (t0 + t1) * dx, ym = a.y + 0.5 * (t0 + t1) * dy;
      const int cx = Floor(xm), cy = Floor(ym);
      const double pieceDy = (t1 - t0) * dy;
      CoverPiece& piece = pieces.emplace_back();
      piece.key = PixelKey(cx, cy);
      piece.dy = static_cast<float>(pieceDy);
      piece.right = static_cast<float>(pieceDy * (1 - (xm - cx)));
      piece.length = static_cast<float>((t1 - t0) * length);
      piece.t = static_cast<float>(ta + 0.5 * (t0 + t1) * (tb - ta));
      piece.paper = paper;
      piece.line = line;
    }
    if (t1 == tx) tx += stepX;
    if (t1 == ty) ty += stepY;
    t0 = t1;
  }
}

bool Near(Point q) { return std::fabs(q.x) < kFarthest && std::fabs(q.y) < kFarthest; }

// Every segment cut into pieces within pixels, in the outline's order;
// false where the outline lies out of reach.
bool CutIntoPixels(const std::vector<Segment>& segments, std::vector<CoverPiece>& pieces,
                   std::vector<std::int32_t>& firstPiece) {
  pieces.clear();
  const int m = static_cast<int>(segments.size());
  firstPiece.resize(static_cast<std::size_t>(m) + 1);
  Point start = segments[m - 1].end;
  for (int t = 0; t < m; ++t) {
    firstPiece[t] = static_cast<std::int32_t>(pieces.size());
    const Segment& s = segments[t];
    if (!Near(s.c1) || !Near(s.c2) || !Near(s.end)) return false;
    if (s.kind == SegmentKind::Corner) {
      AddLine(start, s.c2, 0, 1, 0, pieces);
      AddLine(s.c2, s.end, 0, 1, 1, pieces);
    } else {
      const Cubic c = CubicOf(start, s);
      const double reach = std::sqrt(Dot(c.p1 - c.p0, c.p1 - c.p0)) +
                           std::sqrt(Dot(c.p2 - c.p1, c.p2 - c.p1)) +
                           std::sqrt(Dot(c.p3 - c.p2, c.p3 - c.p2));
      const int count =
          std::clamp(static_cast<int>(std::ceil(reach / kLongestCurvePiece)), 2, kMostCurvePieces);
      Point from = c.p0;
      for (int i = 1; i <= count; ++i) {
        const double tau = static_cast<double>(i) / count;
        const Point to = i == count ? c.p3 : CubicAt(c, tau);
        AddLine(from, to, static_cast<float>((i - 1.0) / count), static_cast<float>(tau), 0,
                pieces);
        from = to;
      }
    }
    start = s.end;
  }
  firstPiece[m] = static_cast<std::int32_t>(pieces.size());
  return true;
}

// Each pixel the pieces cross, once, and how its ink misses the greys'
// (known[c] where the greys say it); each piece told its pixel's place.
void MeasureCells(const std::vector<PixelInk>& inks, int sign, CoverScratch& scratch) {
  std::vector<CoverPiece>& pieces = scratch.pieces;
  std::vector<PixelVisit>& visits = scratch.visits;
  visits.clear();
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const CoverPiece& piece = pieces[i];
    if (visits.empty() || visits.back().key != piece.key)
      visits.push_back({piece.key, static_cast<std::uint32_t>(i), 0, 0, 0});
    PixelVisit& visit = visits.back();
    ++visit.count;
    visit.right += piece.right;
    visit.down += piece.dy;
  }
  std::sort(visits.begin(), visits.end(), [](const PixelVisit& a, const PixelVisit& b) {
    return a.key != b.key ? a.key < b.key : a.first < b.first;
  });
  scratch.residual.clear();
  scratch.known.clear();
  // The ink a hole's outline alone gives is all but its inside.
  const double outside = sign < 0 ? 1 : 0;
  double before = 0;  // how far down the pieces left of this pixel in its row run
  std::size_t target = 0;
  for (std::size_t i = 0; i < visits.size();) {
    const std::uint64_t key = visits[i].key;
    if (i == 0 || key >> 32 != visits[i - 1].key >> 32) before = 0;
    const std::int32_t cell = static_cast<std::int32_t>(scratch.residual.size());
    double right = 0, down = 0;
    for (; i < visits.size() && visits[i].key == key; ++i) {
      const PixelVisit& visit = visits[i];
      right += visit.right;
      down += visit.down;
      for (std::uint32_t k = visit.first; k < visit.first + visit.count; ++k) pieces[k].cell = cell;
    }
    // Ink lies on the right of the outline: left of a piece running down.
    const double ink = outside - (before + right);
    before += down;
    while (target < inks.size() && inks[target].key < key) ++target;
    const bool known = target < inks.size() && inks[target].key == key && inks[target].ink >= 0;
    scratch.residual.push_back(known ? ink - inks[target].ink : 0);
    scratch.known.push_back(known);
  }
}

// Which way each point moves this round.
void Directions(const std::vector<Segment>& segments, std::vector<Point>& directions,
                std::vector<Point>& turnNext) {
  const int m = static_cast<int>(segments.size());
  directions.assign(static_cast<std::size_t>(kPointsPerSegment * m), Point{});
  turnNext.assign(static_cast<std::size_t>(m), Point{});
  for (int t = 0; t < m; ++t) {
    const Segment& s = segments[t];
    const Segment& next = segments[(t + 1) % m];
    if (s.kind == SegmentKind::Bezier && next.kind == SegmentKind::Bezier) {
      // Both controls beside the joint turn about it, which keeps them in line.
      const Point in = s.c2 - s.end, out = next.c1 - s.end;
      directions[static_cast<std::size_t>(kPointsPerSegment * t + 3)] = {-in.y, in.x};
      turnNext[static_cast<std::size_t>(t)] = {-out.y, out.x};
    }
    const Point start = segments[(t + m - 1) % m].end;
    Point* d = &directions[static_cast<std::size_t>(kPointsPerSegment * t)];
    d[0] = PaperSide(s.end - s.c2);
    if (s.kind == SegmentKind::Bezier) {
      d[1] = Unit(s.c1 - start);
      d[2] = Unit(s.c2 - s.end);
    } else {
      d[1] = {1, 0};
      d[2] = {0, 1};
    }
  }
}

// How much each point's move changes each piece's pixel's ink: the move at
// the piece's middle across it, times its length.
void MeasureSlopes(const std::vector<Segment>& segments, CoverScratch& scratch) {
  const int m = static_cast<int>(segments.size());
  const std::vector<Point>& d = scratch.directions;
  for (int t = 0; t < m; ++t) {
    const int startJoint = kPointsPerSegment * ((t + m - 1) % m), own = kPointsPerSegment * t;
    const bool curve = segments[t].kind == SegmentKind::Bezier;
    for (std::int32_t i = scratch.firstPiece[t]; i < scratch.firstPiece[t + 1]; ++i) {
      CoverPiece& piece = scratch.pieces[static_cast<std::size_t>(i)];
      // A pixel the greys say nothing of moves no point.
      if (!scratch.known[static_cast<std::size_t>(piece.cell)]) {
        std::fill(std::begin(piece.slope), std::end(piece.slope), 0.0f);
        continue;
      }
      const double tau = piece.t, s = 1 - tau;
      // How far each point's move carries the piece's middle.
      double w[6] = {};
      if (curve) {
        const double b1 = 3 * s * s * tau, b2 = 3 * s * tau * tau;
        w[0] = s * s * s + b1, w[1] = b2 + tau * tau * tau, w[2] = b1, w[3] = b2;
        w[4] = b1, w[5] = b2;
      } else if (piece.line == 0) {
        w[0] = s, w[1] = 0, w[2] = w[3] = tau;
      } else {
        w[0] = 0, w[1] = tau, w[2] = w[3] = s;
      }
      const Point dir[6] = {d[startJoint],
                            d[own],
                            d[own + 1],
                            d[own + 2],
                            scratch.turnNext[static_cast<std::size_t>((t + m - 1) % m)],
                            d[own + 3]};
      for (int k = 0; k < 6; ++k)
        piece.slope[k] = static_cast<float>(piece.length * w[k] * Dot(dir[k], piece.paper));
    }
  }
}

// The pixels point `which` of pieces [from, to) reaches, with its slope in
// each, added to `reach`; pieces in a row within one pixel counted as one.
void Reach(const CoverScratch& scratch, std::int32_t from, std::int32_t to, int which,
           std::vector<std::pair<std::int32_t, float>>& reach, std::size_t first) {
  for (std::int32_t i = from; i < to; ++i) {
    const CoverPiece& piece = scratch.pieces[static_cast<std::size_t>(i)];
    if (piece.slope[which] == 0) continue;
    if (reach.size() > first && reach.back().first == piece.cell)
      reach.back().second += piece.slope[which];
    else
      reach.emplace_back(piece.cell, piece.slope[which]);
  }
}

// Every point's pixels and slopes, for the passes of a round.
void ReachOfPoints(int m, CoverScratch& scratch) {
  auto& reach = scratch.reach;
  reach.clear();
  scratch.reachStart.resize(static_cast<std::size_t>(kPointsPerSegment * m) + 1);
  for (int param = 0; param < kPointsPerSegment * m; ++param) {
    const int t = param / kPointsPerSegment, which = param % kPointsPerSegment;
    const std::size_t first = reach.size();
    scratch.reachStart[static_cast<std::size_t>(param)] = static_cast<std::int32_t>(first);
    const Point d = scratch.directions[static_cast<std::size_t>(param)];
    if (d.x == 0 && d.y == 0) continue;  // a turn where no two curves meet
    // The end joint, and its turn, move the end of its segment and the
    // start of the next.
    static constexpr int kOwn[kPointsPerSegment] = {1, 2, 3, 5};
    static constexpr int kNext[kPointsPerSegment] = {0, -1, -1, 4};
    Reach(scratch, scratch.firstPiece[t], scratch.firstPiece[t + 1], kOwn[which], reach, first);
    if (kNext[which] >= 0) {
      const int u = (t + 1) % m;
      Reach(scratch, scratch.firstPiece[u], scratch.firstPiece[u + 1], kNext[which], reach, first);
    }
  }
  scratch.reachStart.back() = static_cast<std::int32_t>(reach.size());
}

// How far an arm may shorten: to kShortestArm.
double ArmSlack(Point arm, Point dir) { return Dot(arm, dir) - kShortestArm; }

// Point `param` moved by `by` along its direction.
void MovePoint(int param, double by, const std::vector<Point>& directions,
               const std::vector<Point>& turnNext, std::vector<Segment>& segments) {
  const int m = static_cast<int>(segments.size());
  const int t = param / kPointsPerSegment, which = param % kPointsPerSegment;
  Segment& s = segments[t];
  const Point move = by * directions[static_cast<std::size_t>(param)];
  if (which == 0) {
    s.end = s.end + move;
    if (s.kind == SegmentKind::Bezier) s.c2 = s.c2 + move;
    Segment& next = segments[(t + 1) % m];
    if (next.kind == SegmentKind::Bezier) next.c1 = next.c1 + move;
  } else if (which == 3) {
    s.c2 = s.c2 + move;
    Segment& next = segments[(t + 1) % m];
    next.c1 = next.c1 + by * turnNext[static_cast<std::size_t>(t)];
  } else if (s.kind == SegmentKind::Corner) {
    s.c1 = s.c2 = s.c2 + move;
  } else if (which == 1) {
    s.c1 = s.c1 + move;
  } else {
    s.c2 = s.c2 + move;
  }
}

// One pass: each point in turn moved to where the pixels it reaches say,
// their misses updated as it goes.
void MovePoints(std::vector<Segment>& segments, CoverScratch& scratch) {
  const int m = static_cast<int>(segments.size());
  std::vector<double>& residual = scratch.residual;
  const auto& reach = scratch.reach;
  for (int param = 0; param < kPointsPerSegment * m; ++param) {
    const int t = param / kPointsPerSegment, which = param % kPointsPerSegment;
    const auto first = reach.begin() + scratch.reachStart[static_cast<std::size_t>(param)];
    const auto last = reach.begin() + scratch.reachStart[static_cast<std::size_t>(param) + 1];
    double pull = 0, weight = 0;
    for (auto r = first; r != last; ++r) {
      const double slope = r->second;
      pull += slope * residual[static_cast<std::size_t>(r->first)];
      weight += slope * slope;
    }
    if (!(weight > 0)) continue;
    double& moved = scratch.moved[static_cast<std::size_t>(param)];
    const double step = which == 3 ? kMostTurnStep : kMostCoverStep;
    const double most = which == 3 ? kMostTurn : kMostCoverMove;
    double by = std::clamp(-pull / (weight + kCoverDamping), -step, step);
    by = std::clamp(by, -most - moved, most - moved);
    const Segment& s = segments[t];
    if ((which == 1 || which == 2) && s.kind == SegmentKind::Bezier) {
      const Point dir = scratch.directions[static_cast<std::size_t>(param)];
      const Point arm = which == 1 ? s.c1 - segments[(t + m - 1) % m].end : s.c2 - s.end;
      by = std::max(by, std::min(0.0, -ArmSlack(arm, dir)));
    }
    if (by == 0) continue;
    MovePoint(param, by, scratch.directions, scratch.turnNext, segments);
    moved += by;
    for (auto r = first; r != last; ++r)
      residual[static_cast<std::size_t>(r->first)] += static_cast<double>(r->second) * by;
  }
}

// Whether a piece of the outline lies in a pixel neither beside its path
// nor next to one: there the fit has carried it further than the lattice
// allows, into pixels that must stay solid ink or paper.
bool Strays(const std::vector<CoverPiece>& pieces, const std::vector<PixelInk>& inks) {
  const auto beside = [&](std::uint64_t key) {
    const auto at = std::lower_bound(inks.begin(), inks.end(), key,
                                     [](const PixelInk& p, std::uint64_t k) { return p.key < k; });
    return at != inks.end() && at->key == key;
  };
  std::uint64_t near = ~std::uint64_t{0};
  for (const CoverPiece& piece : pieces) {
    if (piece.key == near) continue;
    bool next = beside(piece.key);
    const int x = static_cast<int>(static_cast<std::uint32_t>(piece.key));
    const int y = static_cast<int>(static_cast<std::uint32_t>(piece.key >> 32));
    for (int dy = -1; dy <= 1 && !next; ++dy)
      for (int dx = -1; dx <= 1 && !next; ++dx) next = beside(PixelKey(x + dx, y + dy));
    if (!next) return true;
    near = piece.key;
  }
  return false;
}

bool Finite(const std::vector<Segment>& segments) {
  return std::all_of(segments.begin(), segments.end(), [](const Segment& s) {
    return std::isfinite(s.c1.x) && std::isfinite(s.c1.y) && std::isfinite(s.c2.x) &&
           std::isfinite(s.c2.y) && std::isfinite(s.end.x) && std::isfinite(s.end.y);
  });
}

}  // namespace

void FitToPixelCovers(std::vector<BesidePixel>& pixels, int sign, std::vector<Segment>& segments,
                      CoverScratch& scratch) {
  if (segments.size() < 2) return;
  InkOfEachPixel(pixels, scratch.inks);
  if (scratch.inks.empty()) return;
  scratch.before = segments;
  scratch.moved.assign(kPointsPerSegment * segments.size(), 0.0);
  for (int round = 0; round < kCoverRounds; ++round) {
    if (!CutIntoPixels(segments, scratch.pieces, scratch.firstPiece)) break;
    MeasureCells(scratch.inks, sign, scratch);
    Directions(segments, scratch.directions, scratch.turnNext);
    MeasureSlopes(segments, scratch);
    ReachOfPoints(static_cast<int>(segments.size()), scratch);
    for (int pass = 0; pass < kCoverPasses; ++pass) MovePoints(segments, scratch);
  }
  if (!Finite(segments) || !CutIntoPixels(segments, scratch.pieces, scratch.firstPiece) ||
      Strays(scratch.pieces, scratch.inks))
    segments = scratch.before;
}
