#include "trace/ink_match.h"

#include <algorithm>
#include <cmath>

namespace {

std::uint64_t KeyOf(bool foreground, int x, int y) {
  return (static_cast<std::uint64_t>(foreground) << 63) | PixelKey(x, y);
}

std::uint8_t NormalOf(int nx, int ny) {
  return static_cast<std::uint8_t>(nx > 0 ? 0 : nx < 0 ? 1 : ny > 0 ? 2 : 3);
}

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

void AddBesidePixels(const LatticePoint* p, int n, const StepPoints& steps,
                     std::vector<BesidePixel>& pixels, int firstStep) {
  for (int k = 0; k < n; ++k) {
    const std::int32_t step = firstStep + k;
    if (steps.inkCover[k] < 0) continue;
    const StepPixels s = PixelsOfStep(p, n, k);
    pixels.push_back(
        {KeyOf(true, s.x, s.y), steps.inkCover[k], steps.inkShare[k], NormalOf(s.nx, s.ny), step});
    pixels.push_back({KeyOf(false, s.x + s.nx, s.y + s.ny), steps.paperCover[k],
                      steps.paperShare[k], NormalOf(-s.nx, -s.ny), step});
    int x = 0, y = 0;
    if (steps.turnCover[k] >= 0 && TurnPixel(p, n, k, x, y))
      pixels.push_back(
          {KeyOf(steps.turnCover[k] >= 0.5f, x, y), steps.turnCover[k], 1.0f, 4, step});
  }
}

namespace {

void SortByKey(std::vector<BesidePixel>& pixels) {
  const auto byKey = [](const BesidePixel& a, const BesidePixel& b) { return a.key < b.key; };
  if (!std::is_sorted(pixels.begin(), pixels.end(), byKey))
    std::sort(pixels.begin(), pixels.end(), byKey);
}

// The end of the run of entries from i that are one pixel, and the share of
// that pixel which is the paths' own.
std::size_t OnePixel(const std::vector<BesidePixel>& pixels, std::size_t i, double& weight) {
  std::size_t j = i;
  unsigned seen = 0;
  while (j < pixels.size() && pixels[j].key == pixels[i].key) seen |= 1u << pixels[j++].normal;
  // Seen from two opposite sides, the pixel lies between the paths' own
  // sides and is all theirs; a turn pixel counts only where no step has it.
  weight = 0;
  for (std::size_t g = i; g < j; ++g) {
    const unsigned normal = pixels[g].normal;
    if (normal == 4) {
      if (seen == 1u << 4) weight = 1;
      continue;
    }
    const bool opposite = seen & (1u << (normal ^ 1u));
    weight = std::max(weight, opposite ? 1.0 : static_cast<double>(pixels[g].share));
  }
  return j;
}

}  // namespace

double InkOfBesidePixels(std::vector<BesidePixel>& pixels, double* inkAt) {
  SortByKey(pixels);
  double ink = 0;
  for (std::size_t i = 0; i < pixels.size();) {
    double weight = 0;
    const std::size_t j = OnePixel(pixels, i, weight);
    const bool foreground = pixels[i].key >> 63;
    const double cover = pixels[i].cover;
    const double here = foreground ? -weight * (1 - cover) : weight * cover;
    ink += here;
    if (inkAt)
      for (std::size_t g = i; g < j; ++g)
        inkAt[pixels[g].step] += here / static_cast<double>(j - i);
    i = j;
  }
  return ink;
}

void InkOfEachPixel(std::vector<BesidePixel>& pixels, std::vector<PixelInk>& inks) {
  SortByKey(pixels);
  inks.clear();
  for (std::size_t i = 0; i < pixels.size();) {
    double weight = 0;
    const std::size_t j = OnePixel(pixels, i, weight);
    const bool foreground = pixels[i].key >> 63;
    const double cover = pixels[i].cover;
    const double ink = foreground ? 1 - weight * (1 - cover) : weight * cover;
    // Row, then column, as a pixel's key without its side.
    inks.push_back(
        {pixels[i].key & ~(std::uint64_t{1} << 63), cover >= 0 ? static_cast<float>(ink) : -1.0f});
    i = j;
  }
  // The background pixels came first, each side in order; a turn pixel is
  // told by its cover, not its side, so it may come twice.
  const auto byKey = [](const PixelInk& a, const PixelInk& b) { return a.key < b.key; };
  const auto split = std::is_sorted_until(inks.begin(), inks.end(), byKey);
  std::inplace_merge(inks.begin(), split, inks.end(), byKey);
  inks.erase(std::unique(inks.begin(), inks.end(),
                         [](const PixelInk& a, const PixelInk& b) { return a.key == b.key; }),
             inks.end());
}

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
  // it moves: its slope from one trial shift.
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
// which its pixels placed already.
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
  // Each curve's slope from one trial shift of them all, joints and all.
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
