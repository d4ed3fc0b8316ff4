#include "trace/ink_match.h"

#include <algorithm>
#include <cmath>

namespace {

std::uint64_t KeyOf(bool foreground, int x, int y) {
  return (static_cast<std::uint64_t>(foreground) << 63) |
         (static_cast<std::uint64_t>(static_cast<std::uint32_t>(y)) << 32) |
         static_cast<std::uint32_t>(x);
}

std::uint8_t NormalOf(int nx, int ny) {
  return static_cast<std::uint8_t>(nx > 0 ? 0 : nx < 0 ? 1 : ny > 0 ? 2 : 3);
}

// The normal on the background side of travel d: the ink lies on the
// right of an outline, holes included.
Point PaperSide(Point d) {
  const double length = std::sqrt(Dot(d, d));
  if (!(length > 1e-12)) return {0, 0};
  return {d.y / length, -d.x / length};
}

// The segments moved by `shift` along their normals: curves' controls, and
// joints between two curves, which keeps each such joint's tangent.
void Shift(const std::vector<Segment>& in, double shift, std::vector<Segment>& out) {
  const std::size_t m = in.size();
  out = in;
  for (std::size_t t = 0; t < m; ++t) {
    const Segment& s = in[t];
    if (s.kind != SegmentKind::Bezier) continue;
    const Point start = in[(t + m - 1) % m].end;
    const Point atEnd = PaperSide(s.end - s.c2);
    out[t].c1 = s.c1 + shift * PaperSide(s.c1 - start);
    out[t].c2 = s.c2 + shift * atEnd;
    if (in[(t + 1) % m].kind == SegmentKind::Bezier) out[t].end = s.end + shift * atEnd;
  }
}

}  // namespace

void AddBesidePixels(const LatticePoint* p, int n, const StepPoints& steps,
                     std::vector<BesidePixel>& pixels) {
  for (int k = 0; k < n; ++k) {
    if (steps.inkCover[k] < 0) continue;
    const StepPixels s = PixelsOfStep(p, n, k);
    pixels.push_back(
        {KeyOf(true, s.x, s.y), steps.inkCover[k], steps.inkShare[k], NormalOf(s.nx, s.ny)});
    pixels.push_back({KeyOf(false, s.x + s.nx, s.y + s.ny), steps.paperCover[k],
                      steps.paperShare[k], NormalOf(-s.nx, -s.ny)});
    int x = 0, y = 0;
    if (steps.turnCover[k] >= 0 && TurnPixel(p, n, k, x, y))
      pixels.push_back({KeyOf(steps.turnCover[k] >= 0.5f, x, y), steps.turnCover[k], 1.0f, 4});
  }
}

double InkOfBesidePixels(std::vector<BesidePixel>& pixels) {
  std::sort(pixels.begin(), pixels.end(),
            [](const BesidePixel& a, const BesidePixel& b) { return a.key < b.key; });
  double ink = 0;
  for (std::size_t i = 0; i < pixels.size();) {
    std::size_t j = i;
    unsigned seen = 0;
    while (j < pixels.size() && pixels[j].key == pixels[i].key) seen |= 1u << pixels[j++].normal;
    // Seen from two opposite sides, the pixel lies between the paths' own
    // sides and is all theirs; a turn pixel counts only where no step has it.
    double weight = 0;
    for (std::size_t g = i; g < j; ++g) {
      const unsigned normal = pixels[g].normal;
      if (normal == 4) {
        if (seen == 1u << 4) weight = 1;
        continue;
      }
      const bool opposite = seen & (1u << (normal ^ 1u));
      weight = std::max(weight, opposite ? 1.0 : static_cast<double>(pixels[g].share));
    }
    const bool foreground = pixels[i].key >> 63;
    const double cover = pixels[i].cover;
    ink += foreground ? -weight * (1 - cover) : weight * cover;
    i = j;
  }
  return ink;
}

double InkBeyondLattice(const LatticePoint* p, int n, const StepPoints& steps,
                        InkScratch& scratch) {
  scratch.pixels.clear();
  AddBesidePixels(p, n, steps, scratch.pixels);
  return InkOfBesidePixels(scratch.pixels);
}

bool HasCurves(const std::vector<Segment>& segments) {
  return std::any_of(segments.begin(), segments.end(),
                     [](const Segment& s) { return s.kind == SegmentKind::Bezier; });
}

double EnclosedArea(const std::vector<Segment>& segments) {
  if (segments.empty()) return 0;
  double twice = 0;
  Point start = segments.back().end;
  for (const Segment& s : segments) {
    if (s.kind == SegmentKind::Bezier) {
      // Green's theorem over the cubic.
      const Point a = start, b = s.c1, c = s.c2, d = s.end;
      twice += 0.6 * Cross(a, b) + 0.3 * Cross(a, c) + 0.1 * Cross(a, d) + 0.3 * Cross(b, c) +
               0.3 * Cross(b, d) + 0.6 * Cross(c, d);
    } else {
      twice += Cross(start, s.c2) + Cross(s.c2, s.end);
    }
    start = s.end;
  }
  return 0.5 * twice;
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
    Shift(*outlines[i], kTrial, moved);
    trial += EnclosedArea(moved);
  }
  const double slope = (trial - area) / kTrial;
  if (!(slope > 1e-9)) return;
  const double shift =
      std::clamp(kInkMatchShare * (ink - area) / slope, -kMostInkShift, kMostInkShift);
  for (std::size_t i = 0; i < count; ++i) {
    if (outlines[i]->size() < 2) continue;
    Shift(*outlines[i], shift, moved);
    outlines[i]->swap(moved);
  }
}

void MatchInkToGreys(double ink, std::vector<Segment>& segments, InkScratch& scratch) {
  std::vector<Segment>* const one = &segments;
  MatchInkToGreys(ink, &one, 1, scratch);
}
