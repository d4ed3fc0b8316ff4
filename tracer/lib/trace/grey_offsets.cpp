#include "trace/grey_offsets.h"

#include <algorithm>
#include <cmath>

namespace {

// Ink and paper levels are averaged over this many steps either side, so
// that noise in the pixels they are read from does not move the edge.
constexpr int kLevelWindow = 4;
// A step point further off its edge's first line than this many times the
// median distance (and than kLeastScatter) is left out of the line. Chosen
// by hand.
constexpr double kScatterMedians = 3.0;
constexpr double kLeastScatter = 0.04;
constexpr int kRobustRounds = 3;
// Below this contrast between ink and paper (in luma levels) the greys say
// nothing reliable about where the edge lies.
constexpr float kLeastContrast = 16;

// The walk keeps the foreground on the right of each step (y down), holes
// included once they are turned round.
inline StepPixels PixelsOf(LatticePoint a, LatticePoint b) {
  const int dx = b.x - a.x, dy = b.y - a.y;
  const int sx = -dy, sy = dx;  // towards the foreground
  StepPixels s;
  s.x = a.x + std::min(0, dx) + std::min(0, sx);
  s.y = a.y + std::min(0, dy) + std::min(0, sy);
  s.nx = -sx;
  s.ny = -sy;
  return s;
}

class Levels {
 public:
  explicit Levels(const GreyLevels& g) : g_(g) {}

  bool Inside(int x, int y) const {
    return static_cast<unsigned>(x) < static_cast<unsigned>(g_.width) &&
           static_cast<unsigned>(y) < static_cast<unsigned>(g_.height);
  }
  // Whether a pixel and its four neighbours inside the picture all lie on
  // the foreground side (or all on the background side).
  bool Interior(int x, int y, bool foreground) const {
    const int dx[5] = {0, 1, -1, 0, 0}, dy[5] = {0, 0, 0, 1, -1};
    for (int i = 0; i < 5; ++i) {
      if (!Inside(x + dx[i], y + dy[i])) continue;
      if ((Depth(x + dx[i], y + dy[i]) >= 0) != foreground) return false;
    }
    return true;
  }
  // How far into the foreground a pixel's luma lies: positive for
  // foreground, negative for background, 0 at the threshold.
  float Depth(int x, int y) const {
    const float luma = g_.luma[static_cast<std::size_t>(y) * g_.width + x];
    return static_cast<float>(g_.invert ? luma - g_.threshold : g_.threshold - luma);
  }

 private:
  const GreyLevels& g_;
};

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

// The median of the samples over the window round each step, in place;
// where the window holds none, the median of the whole path's, and where
// the path holds none, `fallback`. Medians keep both noise and partly
// covered pixels from moving the levels.
void WindowMedians(std::vector<float>& v, int n, float fallback) {
  std::vector<float> all;
  for (int k = 0; k < n; ++k)
    if (v[k] != kNoSample) all.push_back(v[k]);
  if (!all.empty()) {
    std::nth_element(all.begin(), all.begin() + all.size() / 2, all.end());
    fallback = all[all.size() / 2];
  }
  std::vector<float> out(static_cast<std::size_t>(n));
  float w[2 * kLevelWindow + 1];
  const int half = std::min(kLevelWindow, (n - 1) / 2);
  for (int k = 0; k < n; ++k) {
    int c = 0;
    for (int j = -half; j <= half; ++j) {
      const float x = v[((k + j) % n + n) % n];
      if (x != kNoSample) w[c++] = x;
    }
    if (c == 0) {
      out[k] = fallback;
      continue;
    }
    std::nth_element(w, w + c / 2, w + c);
    out[k] = w[c / 2];
  }
  v.swap(out);
}

}  // namespace

void StepOffsets(const LatticePoint* p, int n, const GreyLevels& greys, OffsetScratch& scratch,
                 std::vector<float>& offsets) {
  const Levels levels(greys);
  offsets.assign(static_cast<std::size_t>(n), 0.0f);
  scratch.inkCover.assign(static_cast<std::size_t>(n), -1.0f);
  scratch.paperCover.assign(static_cast<std::size_t>(n), -1.0f);
  std::vector<float>& ink = scratch.ink;
  std::vector<float>& paper = scratch.paper;
  ink.assign(static_cast<std::size_t>(n), kNoSample);
  paper.assign(static_cast<std::size_t>(n), kNoSample);
  std::vector<std::uint8_t>& thin = scratch.thin;
  thin.assign(static_cast<std::size_t>(n), 0);
  // The ink is the deeper of the foreground pixel and the one beyond it,
  // the paper the lighter of the background pixel and the one beyond; only
  // a pixel beyond whose four neighbours are all its own side's says so: in
  // a stroke or gap a pixel or two wide no pixel is fully covered or clear.
  for (int k = 0; k < n; ++k) {
    const StepPixels s = PixelsOf(p[k], p[k + 1 < n ? k + 1 : 0]);
    const int bx = s.x + s.nx, by = s.y + s.ny;
    const float f = levels.Depth(s.x, s.y);
    const int ix = s.x - s.nx, iy = s.y - s.ny;
    if (!levels.Inside(ix, iy)) {
      ink[k] = f;
    } else {
      if (levels.Depth(ix, iy) < 0) thin[k] |= 1;
      if (levels.Interior(ix, iy, true)) ink[k] = std::max(f, levels.Depth(ix, iy));
    }
    if (!levels.Inside(bx, by)) continue;
    const float b = levels.Depth(bx, by);
    const int ox = bx + s.nx, oy = by + s.ny;
    if (!levels.Inside(ox, oy)) {
      paper[k] = b;
    } else {
      if (levels.Depth(ox, oy) >= 0) thin[k] |= 2;
      if (levels.Interior(ox, oy, false)) paper[k] = std::min(b, levels.Depth(ox, oy));
    }
  }
  // Without a sample anywhere on the path, black ink on white paper.
  const float threshold = static_cast<float>(greys.threshold);
  WindowMedians(ink, n, greys.ink > 0 ? greys.ink : greys.invert ? 255 - threshold : threshold);
  WindowMedians(paper, n,
                greys.paper < 0 ? greys.paper
                : greys.invert  ? -threshold
                                : threshold - 255);
  for (int k = 0; k < n; ++k) {
    const StepPixels s = PixelsOf(p[k], p[k + 1 < n ? k + 1 : 0]);
    const int bx = s.x + s.nx, by = s.y + s.ny;
    // A step along the picture's edge is where the picture ends.
    if (!levels.Inside(bx, by)) continue;
    if (ink[k] - paper[k] < kLeastContrast) continue;
    const float f = levels.Depth(s.x, s.y), b = levels.Depth(bx, by);
    const float cf = std::max(0.5f, Coverage(f, ink[k], paper[k]));
    const float cb = std::min(0.5f, Coverage(b, ink[k], paper[k]));
    // A pixel one thick gives half its missing (or extra) cover to each of
    // its two sides.
    const float missing = (thin[k] & 1) ? 0.5f * (1 - cf) : 1 - cf;
    const float extra = (thin[k] & 2) ? 0.5f * cb : cb;
    offsets[k] = extra - missing;
    scratch.inkCover[k] = cf;
    scratch.paperCover[k] = cb;
  }
}

namespace {

constexpr int kDirectionWindow = 3;

inline bool AlongX(LatticePoint a, LatticePoint b) { return a.y == b.y; }

// Whether the area model can be trusted for step k. It is exact for a
// straight edge crossing one of the step's two pixels, which holds for the
// steps along the edge's own course, where the edge is not steeper than
// one pixel a pixel across them; steps across that course (the single
// steps between runs of a shallow edge) see the edge run along their row
// and say little. The two steps beside a corner between runs of two or
// more share a pixel the corner cuts, whose coverage is no edge's.
bool Trusted(const LatticePoint* p, int n, int k) {
  auto along = [&](int j) {
    j = ((j % n) + n) % n;
    return AlongX(p[j], p[j + 1 < n ? j + 1 : 0]);
  };
  const bool own = along(k);
  int same = 0, other = 0;
  for (int j = k - kDirectionWindow; j <= k + kDirectionWindow; ++j)
    (along(j) == own ? same : other)++;
  if (2 * same < other) return false;
  const bool before = along(k - 1) != own && along(k - 2) != own && along(k + 1) == own;
  const bool after = along(k + 1) != own && along(k + 2) != own && along(k - 1) == own;
  return !(before || after);
}

}  // namespace

bool PlaceStepPoints(const LatticePoint* p, int n, const GreyLevels& greys, OffsetScratch& scratch,
                     StepPoints& points) {
  std::vector<float>& offsets = scratch.offsets;
  StepOffsets(p, n, greys, scratch, offsets);
  points.at.clear();
  points.weight.clear();
  bool any = false;
  for (int k = 0; k < n && !any; ++k) any = offsets[k] != 0;
  if (!any) return false;
  points.at.resize(static_cast<std::size_t>(n));
  points.weight.resize(static_cast<std::size_t>(n));
  points.inkCover.swap(scratch.inkCover);
  points.paperCover.swap(scratch.paperCover);
  for (int k = 0; k < n; ++k) {
    const LatticePoint a = p[k], b = p[k + 1 < n ? k + 1 : 0];
    // The normal towards the background is (dy, -dx).
    const Point mid{0.5 * (a.x + b.x), 0.5 * (a.y + b.y)};
    const Point normal{static_cast<double>(b.y - a.y), static_cast<double>(a.x - b.x)};
    points.at[k] = mid + static_cast<double>(offsets[k]) * normal;
    points.weight[k] = Trusted(p, n, k) ? 1.0f : 0.0f;
  }
  return true;
}

StepPixels PixelsOfStep(const LatticePoint* p, int n, int k) {
  return PixelsOf(p[k], p[k + 1 < n ? k + 1 : 0]);
}

void TrimRun(int& from, int& to) {
  constexpr int kTrimmed = 5;
  if (to - from >= kTrimmed) ++from, --to;
}

namespace {

// The principal axis of the points of [from, to) whose `keep` holds, or not
// ok with fewer than two.
template <class Keep>
StepLine PrincipalLine(const StepPoints& steps, int n, int from, int to, Keep keep) {
  auto wrap = [n](int k) { return ((k % n) + n) % n; };
  int count = 0;
  Point mean;
  for (int k = from; k < to; ++k)
    if (keep(wrap(k))) mean = mean + steps.at[wrap(k)], ++count;
  StepLine line;
  if (count < 2) return line;
  mean = mean / count;
  double a = 0, b = 0, c = 0;
  for (int k = from; k < to; ++k) {
    if (!keep(wrap(k))) continue;
    const Point d = steps.at[wrap(k)] - mean;
    a += d.x * d.x, b += d.x * d.y, c += d.y * d.y;
  }
  const double angle = 0.5 * std::atan2(2 * b, a - c);
  line.at = mean;
  line.dir = Point{std::cos(angle), std::sin(angle)};
  line.ok = true;
  return line;
}

}  // namespace

StepLine FitStepLine(const StepPoints& steps, int n, int from, int to) {
  TrimRun(from, to);
  auto wrap = [n](int k) { return ((k % n) + n) % n; };
  const StepLine first =
      PrincipalLine(steps, n, from, to, [&](int k) { return steps.weight[k] > 0; });
  if (!first.ok) {
    // Too few points to turn the line: along the steps' chord, through the
    // trusted point if there is one.
    StepLine line;
    if (to - from < 2) return line;
    const Point a = steps.at[wrap(from)], b = steps.at[wrap(to - 1)];
    Point chord = b - a;
    if (Dot(chord, chord) < 1e-12) return line;
    line.dir = chord / std::sqrt(Dot(chord, chord));
    line.at = 0.5 * (a + b);
    for (int k = from; k < to; ++k)
      if (steps.weight[wrap(k)] > 0) line.at = steps.at[wrap(k)];
    line.ok = true;
    return line;
  }
  // Points far off the line by the scatter of the rest are no part of it:
  // the end of a thin stroke or the pixel a corner cuts. The line is fitted
  // again without them, a few times, as each fit sees them more plainly.
  StepLine line = first;
  std::vector<double> off;
  for (int round = 0; round < kRobustRounds; ++round) {
    off.clear();
    for (int k = from; k < to; ++k)
      if (steps.weight[wrap(k)] > 0)
        off.push_back(std::fabs(Cross(line.dir, steps.at[wrap(k)] - line.at)));
    std::nth_element(off.begin(), off.begin() + off.size() / 2, off.end());
    const double limit = std::max(kLeastScatter, kScatterMedians * off[off.size() / 2]);
    const StepLine kept = PrincipalLine(steps, n, from, to, [&](int k) {
      return steps.weight[k] > 0 && std::fabs(Cross(line.dir, steps.at[k] - line.at)) <= limit;
    });
    if (!kept.ok) break;
    line = kept;
  }
  return line;
}

GreyLevels WithPictureLevels(GreyLevels greys) {
  const Levels levels(greys);
  // Histograms of depth in whole levels, ink and paper apart.
  std::vector<std::uint32_t> ink(256, 0), paper(256, 0);
  std::uint64_t inks = 0, papers = 0;
  for (int y = 1; y + 1 < greys.height; y += 2)
    for (int x = 1; x + 1 < greys.width; x += 2) {
      const float d = levels.Depth(x, y);
      if (!levels.Interior(x, y, d >= 0)) continue;
      const int level = std::min(255, static_cast<int>(std::fabs(d)));
      if (d >= 0) {
        ++ink[level], ++inks;
      } else {
        ++paper[level], ++papers;
      }
    }
  auto median = [](const std::vector<std::uint32_t>& h, std::uint64_t count) {
    std::uint64_t seen = 0;
    for (int level = 0; level < 256; ++level)
      if ((seen += h[level]) * 2 >= count) return static_cast<float>(level) + 0.5f;
    return 0.0f;
  };
  if (inks > 0) greys.ink = median(ink, inks);
  if (papers > 0) greys.paper = -median(paper, papers);
  // With one side seen, the other lies as far past the threshold: where it
  // cuts the picture is the best guess of the middle between them.
  if (inks == 0) greys.ink = -greys.paper;
  if (papers == 0) greys.paper = -greys.ink;
  return greys;
}
