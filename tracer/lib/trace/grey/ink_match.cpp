#include "trace/grey/ink_match.h"

#include <algorithm>
#include <cmath>

namespace {

// The segments moved along their normals, each curve by its own amount:
// its controls, and the joints between two curves by the mean of theirs,
// which keeps each such joint's tangent.
void ShiftEach(const std::vector<Segment>& in, const std::vector<double>& shift,
               std::vector<Segment>& out) {
  const std::size_t m = in.size();
  out = in;
  for (std::size_t t = 0; t < m; ++t) {
    const Segment& s = in[t];
    if (s.kind != SegmentKind::Bezier) continue;
    const Point start = in[(t + m - 1) % m].end;
    const Point atEnd = PaperSide(s.end - s.c2);
    out[t].c1 = s.c1 + shift[t] * PaperSide(s.c1 - start);
    out[t].c2 = s.c2 + shift[t] * atEnd;
    const std::size_t u = (t + 1) % m;
    if (in[u].kind == SegmentKind::Bezier) out[t].end = s.end + 0.5 * (shift[t] + shift[u]) * atEnd;
  }
}

// Every curve by one amount.
void ShiftAll(const std::vector<Segment>& in, double shift, std::vector<double>& amounts,
              std::vector<Segment>& out) {
  amounts.assign(in.size(), shift);
  ShiftEach(in, amounts, out);
}

}  // namespace

double InkBeyondLattice(const LatticePoint* p, int n, const StepPoints& steps, InkScratch& scratch,
                        double* inkAt) {
  scratch.pixels.clear();
  AddBesidePixels(p, n, steps, scratch.pixels);
  return InkOfBesidePixels(scratch.pixels, inkAt);
}

bool HasCurves(const std::vector<Segment>& segments) {
  return std::any_of(segments.begin(), segments.end(),
                     [](const Segment& s) { return s.kind == SegmentKind::Bezier; });
}

void MatchInkToGreys(double ink, std::vector<Segment>* const* outlines, std::size_t count,
                     InkScratch& scratch) {
  // The area is quadratic in the shift, and nearly linear over the little
  // it moves: its slope from one trial shift. Chosen by hand; no record of
  // the cases.
  constexpr double kTrial = 0.1;
  std::vector<Segment>& moved = scratch.moved;
  double area = 0, trial = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (outlines[i]->size() < 2) continue;
    area += EnclosedArea(*outlines[i]);
    ShiftAll(*outlines[i], kTrial, scratch.shifts, moved);
    trial += EnclosedArea(moved);
  }
  const double slope = (trial - area) / kTrial;
  if (!(slope > 1e-9)) return;
  const double shift =
      std::clamp(kInkMatchShare * (ink - area) / slope, -kMostInkShift, kMostInkShift);
  for (std::size_t i = 0; i < count; ++i) {
    if (outlines[i]->size() < 2) continue;
    ShiftAll(*outlines[i], shift, scratch.shifts, moved);
    outlines[i]->swap(moved);
  }
}

void MatchInkToGreys(double ink, std::vector<Segment>& segments, InkScratch& scratch) {
  std::vector<Segment>* const one = &segments;
  MatchInkToGreys(ink, &one, 1, scratch);
}

namespace {

Point PointOf(LatticePoint q) { return {static_cast<double>(q.x), static_cast<double>(q.y)}; }

// k, below 3n, wrapped onto the path.
int OnPath(int k, int n) { return k < n ? k : k < 2 * n ? k - n : k - 2 * n; }

// The path point nearest each segment's end, counted on from the first
// joint's so that they only grow; false unless they go round the path once.
bool JointSteps(const LatticePoint* p, int n, const std::vector<Segment>& segments,
                std::vector<std::int32_t>& joints) {
  const int m = static_cast<int>(segments.size());
  joints.resize(static_cast<std::size_t>(m));
  auto apart = [&](int k, Point q) {
    const Point g = PointOf(p[OnPath(k, n)]) - q;
    return Dot(g, g);
  };
  // The first joint anywhere; each next one within twice its segment's
  // control polygon on from the last, which the path's steps cannot outrun.
  const Point first = segments[m - 1].end;
  int at = 0;
  double nearest = apart(0, first);
  for (int k = 1; k < n; ++k) {
    const double d = apart(k, first);
    if (d < nearest) nearest = d, at = k;
  }
  const int start = at;
  Point from = first;
  for (int t = 0; t < m; ++t) {
    const Segment& s = segments[t];
    const double reach = std::sqrt(Dot(s.c1 - from, s.c1 - from)) +
                         std::sqrt(Dot(s.c2 - s.c1, s.c2 - s.c1)) +
                         std::sqrt(Dot(s.end - s.c2, s.end - s.c2));
    const int last = at + static_cast<int>(std::min<double>(n, 2 * reach + 4));
    // Joints that run on into a third lap cannot go round the path once.
    if (last >= start + 2 * n) return false;
    int next = at;
    double nearest = apart(at, s.end);
    for (int k = at + 1; k <= last; ++k) {
      const double d = apart(k, s.end);
      if (d < nearest) nearest = d, next = k;
    }
    joints[t] = next;
    at = next;
    from = s.end;
  }
  return at - start == n;
}

// Segment t's stretch of the path: from the path point of its start joint
// to that of its end joint. Twice the area its steps make run backwards
// goes to `lattice`, the ink beside them to `ink`.
void MeasureStretch(const LatticePoint* p, int n, const double* inkAt,
                    const std::vector<std::int32_t>& joints, int t, double& lattice, double& ink) {
  const int m = static_cast<int>(joints.size());
  const int from = OnPath(joints[(t + m - 1) % m], n);
  const int count = (joints[t] - joints[(t + m - 1) % m] + n) % n;
  lattice = 0;
  for (int c = count, k = OnPath(from + count, n); c > 0; --c) {
    const int before = k == 0 ? n - 1 : k - 1;
    lattice += Cross(PointOf(p[k]), PointOf(p[before]));
    k = before;
  }
  ink = 0;
  for (int c = 0, k = from; c < count; ++c, k = k + 1 == n ? 0 : k + 1) ink += inkAt[k];
}

// Segment t's area beyond the path: between it and its stretch, whose
// steps make `lattice` as MeasureStretch gives it. Over every segment these
// make the outline's area less the path's.
double AreaAlong(const LatticePoint* p, int n, const std::vector<Segment>& segments,
                 const std::vector<std::int32_t>& joints, int t, double lattice) {
  const int m = static_cast<int>(segments.size());
  const Point start = segments[(t + m - 1) % m].end;
  const Point from = PointOf(p[OnPath(joints[(t + m - 1) % m], n)]);
  const Point to = PointOf(p[OnPath(joints[t], n)]);
  return 0.5 * (TwiceSegmentArea(start, segments[t]) + Cross(segments[t].end, to) + lattice +
                Cross(from, start));
}

// A corner whose joints are closer than this is the cut end of a stroke,
// which its pixels placed already. Chosen by hand; no record of the cases.
constexpr double kShortestMovedChord = 0.25;

// Corner t of `segments` moved in `moved` towards the ink beside its
// stretch: its vertex across the chord between its joints, which stay, so
// that the area it adds grows by half the chord for each unit it moves.
void MoveCorner(const std::vector<Segment>& segments, int t, double area, double ink,
                std::vector<Segment>& moved) {
  const int m = static_cast<int>(segments.size());
  const Point a = segments[(t + m - 1) % m].end, b = segments[t].end;
  const double chord = std::sqrt(Dot(b - a, b - a));
  if (!(chord > kShortestMovedChord)) return;
  const double shift =
      std::clamp(kLocalInkShare * (ink - area) / (0.5 * chord), -kMostInkShift, kMostInkShift);
  moved[t].c1 = moved[t].c2 = segments[t].c2 + shift * PaperSide(b - a);
}

}  // namespace

void MatchInkAlong(const LatticePoint* p, int n, const double* inkAt,
                   std::vector<Segment>& segments, InkScratch& scratch) {
  const int m = static_cast<int>(segments.size());
  if (m < 2 || n < 4 || !HasCurves(segments) || !JointSteps(p, n, segments, scratch.joints)) return;
  std::vector<double>& lattice = scratch.latticeAlong;
  std::vector<double>& ink = scratch.inkAlong;
  lattice.resize(static_cast<std::size_t>(m));
  ink.resize(static_cast<std::size_t>(m));
  for (int t = 0; t < m; ++t) MeasureStretch(p, n, inkAt, scratch.joints, t, lattice[t], ink[t]);
  // Each curve's slope from one trial shift of them all, joints and all, as
  // large as the outline's. Chosen by hand; no record of the cases.
  constexpr double kTrial = 0.1;
  std::vector<double>& shifts = scratch.shifts;
  shifts.assign(static_cast<std::size_t>(m), 0);
  for (int t = 0; t < m; ++t)
    if (segments[t].kind == SegmentKind::Bezier) shifts[t] = kTrial;
  ShiftEach(segments, shifts, scratch.moved);
  for (int t = 0; t < m; ++t) {
    if (segments[t].kind != SegmentKind::Bezier) continue;
    const double area = AreaAlong(p, n, segments, scratch.joints, t, lattice[t]);
    const double slope =
        (AreaAlong(p, n, scratch.moved, scratch.joints, t, lattice[t]) - area) / kTrial;
    shifts[t] = slope > 1e-6 ? std::clamp(kLocalInkShare * (ink[t] - area) / slope, -kMostInkShift,
                                          kMostInkShift)
                             : 0;
  }
  ShiftEach(segments, shifts, scratch.moved);
  for (int t = 0; t < m; ++t)
    if (segments[t].kind == SegmentKind::Corner)
      MoveCorner(segments, t, AreaAlong(p, n, segments, scratch.joints, t, lattice[t]), ink[t],
                 scratch.moved);
  segments.swap(scratch.moved);
}
