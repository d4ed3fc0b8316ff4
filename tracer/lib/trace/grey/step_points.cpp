#include "trace/grey/step_points.h"

#include <algorithm>
#include <cmath>

#include "trace/grey/pixel_depths.h"

namespace {

// Ink and paper levels are averaged over this many steps either side, so
// that noise in the pixels they are read from does not move the edge.
// Chosen by hand; no record of the cases.
constexpr int kLevelWindow = 4;
// Where that window holds no sample, the levels are the median of those
// this many steps either side: a long path's own far along it would let a
// change there move the edge here. At 16 a serif face's hairlines reached
// too few of its stems' samples (Liberation Serif 40 px/em, sharp: MAE
// 1.019 of that with the whole path's median; 1.000 at 24); the locality
// bench moves no figure from 8 to 24.
constexpr int kLevelStretch = 24;
// A step point further off its edge's first line than this many times the
// median distance (and than kLeastScatter) is left out of the line, in up to
// kRobustRounds fits. Chosen by hand; no record of the cases.
constexpr double kScatterMedians = 3.0;
constexpr double kLeastScatter = 0.04;
constexpr int kRobustRounds = 3;
// Below this contrast between ink and paper (in luma levels) the greys say
// nothing reliable about where the edge lies. Chosen by hand; no record of
// the cases.
constexpr float kLeastContrast = 16;
// How much cover beside a thin pixel tips its share from even: a little
// noise must not. Chosen by hand; no record of the cases.
constexpr float kEvenShare = 0.03f;

// Whether every pixel StepOffsets reads for the path lies in the picture:
// those of a step are within 4 pixels of its points.
bool FarFromEdges(const LatticePoint* p, int n, const GreyLevels& g) {
  constexpr int kReach = 4;
  int x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
  for (int k = 1; k < n; ++k) {
    x0 = std::min(x0, p[k].x), x1 = std::max(x1, p[k].x);
    y0 = std::min(y0, p[k].y), y1 = std::max(y1, p[k].y);
  }
  return x0 >= kReach && y0 >= kReach && x1 <= g.width - kReach && y1 <= g.height - kReach;
}

// The fraction of a pixel covered, from its depth between the paper's
// (negative) and the ink's (positive): one half at the threshold, so that
// the boundary follows the level the bitmap was cut at.
inline float Coverage(float depth, float ink, float paper) {
  if (depth >= 0) return ink > depth ? 0.5f + 0.5f * depth / ink : 1.0f;
  return paper < depth ? 0.5f - 0.5f * depth / paper : 0.0f;
}

// A level sample that says nothing: from a pixel too thin to hold the full
// ink or paper.
constexpr float kNoSample = 1e30f;

// The median of the samples of the steps within `half` of each step, into
// out[k], or kNoSample where they hold none; false where every window holds
// some. Medians keep both noise and partly covered pixels from moving the
// levels. The window slides, its samples kept in order.
template <int kMostHalf>
bool SlidingMedians(const float* in, int n, int half, float* out) {
  auto at = [&](int k) { return in[k < 0 ? k + n : (k >= n ? k - n : k)]; };
  float w[2 * kMostHalf + 2];
  int c = 0;
  auto insert = [&](float x) {
    if (x == kNoSample) return;
    int i = c++;
    for (; i > 0 && x < w[i - 1]; --i) w[i] = w[i - 1];
    w[i] = x;
  };
  auto remove = [&](float x) {
    if (x == kNoSample) return;
    int i = 0;
    while (w[i] != x) ++i;
    for (--c; i < c; ++i) w[i] = w[i + 1];
  };
  for (int i = -half; i <= half; ++i) insert(at(i));
  bool empty = false;
  // The steps the window leaves and takes in as it moves on to step k.
  int leave = n - 1 - half, enter = half;
  for (int k = 0; k < n; ++k) {
    if (k > 0) {
      // The window moves on by one step; where the step it takes in holds
      // the sample the one it leaves held, its samples stay as they were.
      if (++leave == n) leave = 0;
      if (++enter == n) enter = 0;
      const float leaving = in[leave], entering = in[enter];
      if (leaving != entering) {
        remove(leaving);
        insert(entering);
      }
    }
    if (c == 0) {
      empty = true;
      out[k] = kNoSample;
    } else {
      out[k] = w[c / 2];
    }
  }
  return empty;
}

// Whether every point of the path lies within kLevelStretch of every other.
bool Compact(const LatticePoint* p, int n) {
  int x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
  for (int k = 1; k < n; ++k) {
    x0 = std::min(x0, p[k].x), x1 = std::max(x1, p[k].x);
    y0 = std::min(y0, p[k].y), y1 = std::max(y1, p[k].y);
  }
  const int w = x1 - x0, h = y1 - y0;
  return w * w + h * h <= kLevelStretch * kLevelStretch;
}

// Where the window round a step holds no samples, the median of those of
// the steps within kLevelStretch of it: of the whole path's, for a path
// that short or that compact. Into the empty places of `out`; false where
// none is left.
bool StretchMedians(const LatticePoint* p, const float* in, int n, float* out,
                    OffsetScratch& scratch) {
  std::vector<float>& stretch = scratch.window;
  if (n <= 2 * kLevelStretch + 1 || Compact(p, n)) {
    stretch.clear();
    for (int k = 0; k < n; ++k)
      if (in[k] != kNoSample) stretch.push_back(in[k]);
    if (stretch.empty()) return true;
    std::nth_element(stretch.begin(), stretch.begin() + stretch.size() / 2, stretch.end());
    const float median = stretch[stretch.size() / 2];
    for (int k = 0; k < n; ++k)
      if (out[k] == kNoSample) out[k] = median;
    return false;
  }
  stretch.resize(static_cast<std::size_t>(n));
  SlidingMedians<kLevelStretch>(in, n, kLevelStretch, stretch.data());
  bool empty = false;
  for (int k = 0; k < n; ++k)
    if (out[k] == kNoSample) {
      out[k] = stretch[k];
      empty = empty || out[k] == kNoSample;
    }
  return empty;
}

// The median of the samples over the window round each step, in place;
// where the window holds none, that of the stretch round it (see
// StretchMedians), and where that holds none, the picture's level round the
// step (its ink, or with `paper` its paper).
void WindowMedians(std::vector<float>& v, const LatticePoint* p, int n, const GreyLevels& greys,
                   bool paper, OffsetScratch& scratch) {
  std::vector<float>& median = scratch.median;
  median.resize(static_cast<std::size_t>(n));
  // Raw pointers, so that no store to out makes v's samples be looked up again.
  const float* in = v.data();
  float* out = median.data();
  if (SlidingMedians<kLevelWindow>(in, n, std::min(kLevelWindow, (n - 1) / 2), out) &&
      StretchMedians(p, in, n, out, scratch)) {
    const InkAndPaper plain = BlackOnWhite(greys);
    for (int k = 0; k < n; ++k) {
      if (out[k] != kNoSample) continue;
      const LatticePoint a = p[k], b = p[k + 1 < n ? k + 1 : 0];
      const InkAndPaper l =
          greys.map ? LevelsAt(*greys.map, 0.5 * (a.x + b.x), 0.5 * (a.y + b.y)) : plain;
      out[k] = paper ? l.paper : l.ink;
    }
  }
  v.swap(median);
}

// The samples of each step's two pixels and of the ones beyond them (see
// StepOffsetsOn), into scratch: thin[k] bit 0 for a foreground pixel with
// background beyond, bit 1 for the opposite, bit 2 for a background pixel
// outside the picture.
template <bool kChecked>
void ReadStepSamples(const LatticePoint* p, int n, const Levels<kChecked>& levels,
                     OffsetScratch& scratch) {
  const std::size_t size = static_cast<std::size_t>(n);
  scratch.ink.assign(size, kNoSample);
  scratch.paper.assign(size, kNoSample);
  scratch.thin.assign(size, 0);
  scratch.inkDepth.resize(size);
  scratch.paperDepth.resize(size);
  scratch.inkBeyond.resize(size);
  scratch.paperBeyond.resize(size);
  float* inkBeyond = scratch.inkBeyond.data();
  float* paperBeyond = scratch.paperBeyond.data();
  float* ink = scratch.ink.data();
  float* paper = scratch.paper.data();
  float* inkDepth = scratch.inkDepth.data();
  float* paperDepth = scratch.paperDepth.data();
  std::uint8_t* thin = scratch.thin.data();
  for (int k = 0; k < n; ++k) {
    const StepPixels s = PixelsOf(p[k], p[k + 1 < n ? k + 1 : 0]);
    const int bx = s.x + s.nx, by = s.y + s.ny;
    // The four pixels lie in a row across the step, `across` apart.
    const std::ptrdiff_t at = levels.Index(s.x, s.y), across = levels.Stride(s.nx, s.ny);
    const float f = levels.DepthAt(at);
    inkDepth[k] = f;
    const int ix = s.x - s.nx, iy = s.y - s.ny;
    if (!levels.Inside(ix, iy)) {
      ink[k] = f;
    } else {
      const float beyond = levels.DepthAt(at - across);
      if (beyond < 0) {
        thin[k] |= 1;
        inkBeyond[k] = beyond;
      } else if (levels.Neighbours(ix, iy, at - across, true)) {
        ink[k] = std::max(f, beyond);
      }
    }
    if (!levels.Inside(bx, by)) {
      thin[k] |= 4;
      continue;
    }
    const float b = levels.DepthAt(at + across);
    paperDepth[k] = b;
    const int ox = bx + s.nx, oy = by + s.ny;
    if (!levels.Inside(ox, oy)) {
      paper[k] = b;
    } else {
      const float beyond = levels.DepthAt(at + 2 * across);
      if (beyond >= 0) {
        thin[k] |= 2;
        paperBeyond[k] = beyond;
      } else if (levels.Neighbours(ox, oy, at + 2 * across, false)) {
        paper[k] = std::min(b, beyond);
      }
    }
  }
}

template <bool kChecked>
void StepOffsetsOn(const LatticePoint* p, int n, const GreyLevels& greys, OffsetScratch& scratch,
                   std::vector<float>& offsets) {
  const Levels<kChecked> levels(greys, scratch.depths.For(greys));
  offsets.assign(static_cast<std::size_t>(n), 0.0f);
  scratch.inkCover.assign(static_cast<std::size_t>(n), -1.0f);
  scratch.paperCover.assign(static_cast<std::size_t>(n), -1.0f);
  // The ink is the deeper of the foreground pixel and the one beyond it,
  // the paper the lighter of the background pixel and the one beyond; only
  // a pixel beyond whose eight neighbours are all its own side's says so: in
  // a stroke or gap a pixel or two wide no pixel is fully covered or clear.
  ReadStepSamples(p, n, levels, scratch);
  WindowMedians(scratch.ink, p, n, greys, false, scratch);
  WindowMedians(scratch.paper, p, n, greys, true, scratch);
  const float* ink = scratch.ink.data();
  const float* paper = scratch.paper.data();
  const std::uint8_t* thin = scratch.thin.data();
  const float* inkDepth = scratch.inkDepth.data();
  const float* paperDepth = scratch.paperDepth.data();
  const float* inkBeyond = scratch.inkBeyond.data();
  const float* paperBeyond = scratch.paperBeyond.data();
  scratch.turnCover.assign(static_cast<std::size_t>(n), -1.0f);
  scratch.inkShare.assign(static_cast<std::size_t>(n), 1.0f);
  scratch.paperShare.assign(static_cast<std::size_t>(n), 1.0f);
  float* offset = offsets.data();
  float* inkCover = scratch.inkCover.data();
  float* paperCover = scratch.paperCover.data();
  float* turnCover = scratch.turnCover.data();
  for (int k = 0; k < n; ++k) {
    // A step along the picture's edge is where the picture ends.
    if (thin[k] & 4) continue;
    if (ink[k] - paper[k] < kLeastContrast) continue;
    const float f = inkDepth[k], b = paperDepth[k];
    // A foreground pixel lighter than the threshold is a faint stroke's (see
    // faint_strokes.h), covered as its grey says.
    const float cf = Coverage(f, ink[k], paper[k]);
    const float cb = std::min(0.5f, Coverage(b, ink[k], paper[k]));
    // A pixel one thick shares its missing (or extra) cover between its
    // two sides. A side whose neighbour holds some of the pixel's own side
    // has its edge there, beyond the pixel, and takes little of it.
    float missing = 1 - cf, extra = cb;
    if (thin[k] & 1) {
      const float spill = std::min(0.5f, Coverage(inkBeyond[k], ink[k], paper[k]));
      const float share = (spill + kEvenShare) / (spill + cb + 2 * kEvenShare);
      missing *= share;
      scratch.inkShare[k] = share;
    }
    if (thin[k] & 2) {
      const float spill = 1 - std::max(0.5f, Coverage(paperBeyond[k], ink[k], paper[k]));
      const float share = (spill + kEvenShare) / (spill + (1 - cf) + 2 * kEvenShare);
      extra *= share;
      scratch.paperShare[k] = share;
    }
    offset[k] = extra - missing;
    inkCover[k] = cf;
    paperCover[k] = cb;
    int x = 0, y = 0;
    if (!TurnPixel(p, n, k, x, y) || !levels.Inside(x, y)) continue;
    const float depth = levels.Depth(x, y), c = Coverage(depth, ink[k], paper[k]);
    turnCover[k] = depth >= 0 ? std::max(0.5f, c) : std::min(0.5f, c);
  }
}

}  // namespace

void StepOffsets(const LatticePoint* p, int n, const GreyLevels& greys, OffsetScratch& scratch,
                 std::vector<float>& offsets) {
  if (FarFromEdges(p, n, greys))
    StepOffsetsOn<false>(p, n, greys, scratch, offsets);
  else
    StepOffsetsOn<true>(p, n, greys, scratch, offsets);
}

namespace {

// Steps either side of a step whose directions say whether its point is
// trusted (see Trusted). Chosen by hand; no record of the cases.
constexpr int kDirectionWindow = 3;

inline bool AlongX(LatticePoint a, LatticePoint b) { return a.y == b.y; }

// Whether the area model can be trusted for step k. It is exact for a
// straight edge crossing one of the step's two pixels, which holds for the
// steps along the edge's own course, where the edge is not steeper than
// one pixel a pixel across them; steps across that course (the single
// steps between runs of a shallow edge) see the edge run along their row
// and say little. The two steps beside a corner between runs of two or
// more share a pixel the corner cuts, whose coverage is no edge's.
// along[j + kDirectionWindow]: whether step j (modulo n) runs along x;
// ones: how many of the steps k - kDirectionWindow..k + kDirectionWindow do.
bool Trusted(const std::uint8_t* along, int k, int ones) {
  const std::uint8_t* a = along + k + kDirectionWindow;
  const bool own = a[0];
  const int same = own ? ones : 2 * kDirectionWindow + 1 - ones;
  const int other = 2 * kDirectionWindow + 1 - same;
  if (2 * same < other) return false;
  const bool before = a[-1] != own && a[-2] != own && a[1] == own;
  const bool after = a[1] != own && a[2] != own && a[-1] == own;
  return !(before || after);
}

// Whether every step's foreground pixel holds the deepest luma and its
// background pixel (inside the picture) the lightest: then every ink sample
// and every fallback is the one depth, every paper one the other, each
// pixel is wholly covered or clear, and every offset is 0.
bool Saturated(const LatticePoint* p, int n, const GreyLevels& g) {
  if (!(g.threshold > 0 && g.threshold < 255)) return false;
  const std::uint8_t ink = g.invert ? 255 : 0, paper = g.invert ? 0 : 255;
  auto luma = [&](int x, int y) { return g.luma[static_cast<std::size_t>(y) * g.width + x]; };
  for (int k = 0; k < n; ++k) {
    const StepPixels s = PixelsOf(p[k], p[k + 1 < n ? k + 1 : 0]);
    if (luma(s.x, s.y) != ink) return false;
    const int bx = s.x + s.nx, by = s.y + s.ny;
    const bool inside = static_cast<unsigned>(bx) < static_cast<unsigned>(g.width) &&
                        static_cast<unsigned>(by) < static_cast<unsigned>(g.height);
    if (inside && luma(bx, by) != paper) return false;
  }
  return true;
}

}  // namespace

bool PlaceStepPoints(const LatticePoint* p, int n, const GreyLevels& greys, OffsetScratch& scratch,
                     StepPoints& points) {
  points.at.clear();
  points.weight.clear();
  if (Saturated(p, n, greys)) return false;
  std::vector<float>& offsets = scratch.offsets;
  StepOffsets(p, n, greys, scratch, offsets);
  bool any = false;
  for (int k = 0; k < n && !any; ++k) any = offsets[k] != 0;
  if (!any) return false;
  points.at.resize(static_cast<std::size_t>(n));
  points.weight.resize(static_cast<std::size_t>(n));
  points.offLattice = true;
  points.inkCover.swap(scratch.inkCover);
  points.paperCover.swap(scratch.paperCover);
  points.turnCover.swap(scratch.turnCover);
  points.inkShare.swap(scratch.inkShare);
  points.paperShare.swap(scratch.paperShare);
  std::vector<std::uint8_t>& along = scratch.along;
  along.resize(static_cast<std::size_t>(n + 2 * kDirectionWindow));
  for (int j = 0; j < n; ++j) along[j + kDirectionWindow] = AlongX(p[j], p[j + 1 < n ? j + 1 : 0]);
  for (int i = 0; i < kDirectionWindow; ++i) {
    along[i] = along[kDirectionWindow + ((i - kDirectionWindow) % n + n) % n];
    along[n + kDirectionWindow + i] = along[kDirectionWindow + i % n];
  }
  int ones = 0;
  for (int i = 0; i < 2 * kDirectionWindow; ++i) ones += along[i];
  for (int k = 0; k < n; ++k) {
    ones += along[k + 2 * kDirectionWindow];
    const LatticePoint a = p[k], b = p[k + 1 < n ? k + 1 : 0];
    // The normal towards the background is (dy, -dx).
    const Point mid{0.5 * (a.x + b.x), 0.5 * (a.y + b.y)};
    const Point normal{static_cast<double>(b.y - a.y), static_cast<double>(a.x - b.x)};
    points.at[k] = mid + static_cast<double>(offsets[k]) * normal;
    points.weight[k] = Trusted(along.data(), k, ones) ? 1.0f : 0.0f;
    ones -= along[k];
  }
  return true;
}

Line FitStepLine(const StepPoints& steps, int n, int from, int to, LineFitScratch& scratch) {
  TrimRun(from, to);
  auto wrap = [n](int k) { return WrapStep(k, n); };
  std::vector<std::int32_t>& index = scratch.index;
  index.clear();
  if (to > from) {
    int i = wrap(from);
    for (int k = from; k < to; ++k) {
      if (steps.weight[i] > 0) index.push_back(i);
      if (++i == n) i = 0;
    }
  }
  const Line first =
      PrincipalLine(steps.at.data(), index.data(), static_cast<int>(index.size()), nullptr);
  if (!first.ok) {
    // Too few points to turn the line: along the steps' chord, through the
    // trusted point if there is one.
    Line line;
    if (to - from < 2) return line;
    const Point a = steps.at[wrap(from)], b = steps.at[wrap(to - 1)];
    Point chord = b - a;
    if (Dot(chord, chord) < 1e-12) return line;
    line.dir = chord / std::sqrt(Dot(chord, chord));
    line.at = 0.5 * (a + b);
    if (!index.empty()) line.at = steps.at[index.back()];
    line.ok = true;
    return line;
  }
  // Points far off the line by the scatter of the rest are no part of it:
  // the end of a thin stroke or the pixel a corner cuts. The line is fitted
  // again without them, a few times, as each fit sees them more plainly;
  // once a fit keeps the points it was fitted to, the next would be the same.
  const int size = static_cast<int>(index.size());
  std::vector<double>& off = scratch.off;
  std::vector<double>& sorted = scratch.sorted;
  std::vector<std::uint8_t>& kept = scratch.kept;
  std::vector<std::uint8_t>& next = scratch.next;
  off.resize(static_cast<std::size_t>(size));
  kept.assign(static_cast<std::size_t>(size), 1);
  next.resize(static_cast<std::size_t>(size));
  Line line = first;
  for (int round = 0; round < kRobustRounds; ++round) {
    double most = 0;
    for (int j = 0; j < size; ++j) {
      off[j] = std::fabs(Cross(line.dir, steps.at[index[j]] - line.at));
      most = std::max(most, off[j]);
    }
    if (round == 0) {
      // All points kept already when the farthest is within the limit: the
      // median's multiple reaches it unless more than half fall short.
      if (most <= kLeastScatter) break;
      int below = 0;
      for (int j = 0; j < size; ++j) below += kScatterMedians * off[j] < most;
      if (below <= size / 2) break;
    }
    sorted.assign(off.begin(), off.end());
    std::nth_element(sorted.begin(), sorted.begin() + size / 2, sorted.end());
    const double limit = std::max(kLeastScatter, kScatterMedians * sorted[size / 2]);
    bool same = true;
    for (int j = 0; j < size; ++j) {
      next[j] = off[j] <= limit;
      same = same && next[j] == kept[j];
    }
    if (same) break;
    const Line again = PrincipalLine(steps.at.data(), index.data(), size, next.data());
    if (!again.ok) break;
    line = again;
    kept.swap(next);
  }
  return line;
}
