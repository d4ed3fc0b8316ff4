#include "trace/grey/faint_strokes.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

// How much darker than the paper either side a ridge's pixel and the other
// pixel the stroke covers are together, as a share of the contrast between
// ink and paper: the stroke's width, wherever it lies across its pixels.
constexpr float kLeastRidge = 0.16f;
// And by this many luma levels at least: a shallower ridge is one a
// picture's noise or texture makes as often, whatever its contrast. Chosen
// on the speed frames' continuous-tone pictures, whose ridges of a few
// levels would add thousands of pixels, and the bench's faces, at full
// contrast, which it leaves as they were.
constexpr double kLeastLevels = 32;
// How far either side of a ridge its paper is looked for.
constexpr int kMargin = 3;

// Marks in the scratch, per pixel.
constexpr std::uint8_t kAcrossX = 1, kAcrossY = 2;  // a ridge across that axis
constexpr std::uint8_t kRunsOn = 4;                 // a ridge the stroke runs on through
constexpr std::uint8_t kOnStroke = 8;               // a ridge of a stroke, or beside one
constexpr std::uint8_t kSeen = 16;                  // taken into a stroke's run

// A faint stroke that reaches this far from the bitmap's ink (in pixels, the
// largest of x and y), or joins pieces of ink this far apart, or runs on for
// this many pixels, is a stroke of its own, a hairline, and is added whole;
// any other is a stroke's faint tip or spur, and keeps within kNearInk of
// the ink: a pixel whose neighbours two pixels round are all paper in the
// thresholded picture stays paper. Chosen on the grey bench's faces, whose
// hairlines run far, join strokes or run on past their neighbours, and its
// DejaVu glyphs, whose tips do none of these.
constexpr int kFarFromInk = 4;
constexpr int kBridgeSpan = 3;
constexpr int kLongRun = 4;
constexpr int kNearInk = 1;

// Each luma's cover between the paper (0) and the ink (1) round one place.
struct Covers {
  float scale, offset;
  float least;  // a ridge's least height, in cover
  Covers(const GreyLevels& g, InkAndPaper l) {
    const double t = g.threshold, contrast = std::max(1.0, double{l.ink} - l.paper);
    // depth = t - v (v - t inverted); cover = (depth - paper) / contrast.
    scale = static_cast<float>((g.invert ? 1 : -1) / contrast);
    offset = static_cast<float>(((g.invert ? -t : t) - l.paper) / contrast);
    least = static_cast<float>(std::max<double>(kLeastRidge, kLeastLevels / contrast));
  }
  float operator[](std::uint8_t v) const { return std::clamp(v * scale + offset, 0.0f, 1.0f); }
};

// The levels round pixel (x, y).
InkAndPaper LevelsOf(const GreyLevels& g, int x, int y) {
  return g.map ? LevelsAt(*g.map, x + 0.5, y + 0.5) : BlackOnWhite(g);
}

// The lightest luma (the darkest, inverted) any place's covers may find a
// ridge's: one half of the least ridge over the paper, for the paper
// furthest past the threshold anywhere. Only a pixel as dark is looked at
// more closely, where it lies.
int FaintestLuma(const GreyLevels& g) {
  float deepest = BlackOnWhite(g).paper;
  if (g.map)
    for (const InkAndPaper& c : g.map->cells) deepest = std::min(deepest, c.paper);
  // Past the threshold by the paper's depth less half of kLeastLevels at least.
  const double reach = -deepest - 0.5 * kLeastLevels;
  return static_cast<int>(g.invert ? std::ceil(g.threshold - reach)
                                   : std::floor(g.threshold + reach));
}

// Whether pixel `at`, kMargin or more pixels from the picture's edge along
// `step`, is a ridge across it: the darker (the first, when even) of the one
// or two pixels a stroke narrower than a pixel covers across its course,
// darker by kLeastRidge than the paper either side, the lightest pixel
// within kMargin; or with the other pixel, the two darker than those beyond
// them by kLeastRidge together. Strokes a pixel or two apart leave no pixel
// of paper between them, and the darkest of them stands for them all.
bool RidgeAcross(const std::uint8_t* luma, std::ptrdiff_t at, std::ptrdiff_t step,
                 const Covers& c) {
  const float before = c[luma[at - step]], own = c[luma[at]], after = c[luma[at + step]];
  if (own < after || own <= before) return false;
  float paperBefore = before, paperAfter = after;
  for (int i = 2; i <= kMargin; ++i) {
    paperBefore = std::min(paperBefore, c[luma[at - i * step]]);
    paperAfter = std::min(paperAfter, c[luma[at + i * step]]);
  }
  if (own - std::max(paperBefore, paperAfter) >= c.least) return true;
  float partner, outside;
  if (after >= before) {
    partner = after;
    outside = std::max(before, c[luma[at + 2 * step]]);
  } else {
    partner = before;
    outside = std::max(after, c[luma[at - 2 * step]]);
  }
  return own + partner - 2 * outside >= c.least;
}

// The ridge pixels found, row by row and along each row: a picture's worth
// of marks would double what a large picture takes.
struct Ridges {
  std::vector<std::int32_t>& x;
  std::vector<std::int32_t>& y;
  std::vector<std::uint8_t>& mark;
  std::vector<std::size_t>& rowStart;  // row y's ridges: [rowStart[y], rowStart[y + 1])
  // The marks of the ridge pixel at (at, row), or null where none is.
  std::uint8_t* Find(int at, int row) const {
    if (row < 0 || static_cast<std::size_t>(row) + 1 >= rowStart.size()) return nullptr;
    const auto first = x.begin() + static_cast<std::ptrdiff_t>(rowStart[row]);
    const auto last = x.begin() + static_cast<std::ptrdiff_t>(rowStart[row + 1]);
    const auto i = std::lower_bound(first, last, at);
    return i != last && *i == at ? &mark[static_cast<std::size_t>(i - x.begin())] : nullptr;
  }
};

struct Picture {
  int width, height;
  const Bitmap& bitmap;
  const Ridges& ridges;
};

// Whether the stroke through ridge pixel (x, y) runs on to the side `side`
// (+1 or -1) along its course: a neighbour there, straight on or one pixel
// aside, is a ridge too; `touches`: or holds ink the bitmap has, of a stroke
// as thin across (paper beside it on one side at least). The pixel where
// two thicker strokes meet at a slant is as faint as a ridge between them,
// and theirs is no thin stroke's ink.
void RunsOn(const Picture& p, int x, int y, bool acrossX, int side, bool& ridge, bool& touches) {
  ridge = touches = false;
  for (int aside = -1; aside <= 1; ++aside) {
    const int nx = acrossX ? x + aside : x + side, ny = acrossX ? y + side : y + aside;
    if (nx < 0 || ny < 0 || nx >= p.width || ny >= p.height) continue;
    if (GetPixel(p.bitmap, nx, ny) &&
        (acrossX ? !GetPixel(p.bitmap, nx - 1, ny) || !GetPixel(p.bitmap, nx + 1, ny)
                 : !GetPixel(p.bitmap, nx, ny - 1) || !GetPixel(p.bitmap, nx, ny + 1)))
      touches = true;
    if (p.ridges.Find(nx, ny)) ridge = true;
  }
}

// Whether ridge i is a stroke's: one it runs on through both ways, to
// ridges or to the bitmap's ink.
bool StrokeThrough(const Picture& p, std::size_t i) {
  const int x = p.ridges.x[i], y = p.ridges.y[i];
  const std::uint8_t m = p.ridges.mark[i];
  for (bool acrossX : {true, false}) {
    if (!(m & (acrossX ? kAcrossX : kAcrossY))) continue;
    bool ahead, touchAhead, behind, touchBehind;
    RunsOn(p, x, y, acrossX, 1, ahead, touchAhead);
    RunsOn(p, x, y, acrossX, -1, behind, touchBehind);
    if ((ahead || touchAhead) && (behind || touchBehind)) return true;
  }
  return false;
}

// Whether ridge i is a stroke's or beside one that is.
bool OnStroke(const Picture& p, std::size_t i) {
  if (p.ridges.mark[i] & kRunsOn) return true;
  const int x = p.ridges.x[i], y = p.ridges.y[i];
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const std::uint8_t* m = p.ridges.Find(x + dx, y + dy);
      if (m && (*m & kRunsOn)) return true;
    }
  return false;
}

// How far (x, y) lies from the bitmap's ink, the largest of x and y, up to
// kFarFromInk.
int InkDistance(const Bitmap& b, int x, int y) {
  for (int r = 1; r < kFarFromInk; ++r) {
    for (int d = -r; d <= r; ++d)
      if (GetPixel(b, x + d, y - r) || GetPixel(b, x + d, y + r) || GetPixel(b, x - r, y + d) ||
          GetPixel(b, x + r, y + d))
        return r;
  }
  return kFarFromInk;
}

// What CollectStroke found of a stroke.
struct StrokeReach {
  int farthest = 0;  // from the ink
  // The box of the ink pixels beside the stroke.
  int left = 1 << 30, top = 1 << 30, right = -(1 << 30), bottom = -(1 << 30);
  // Whether the stroke joins pieces of ink apart: it touches the ink in
  // places further apart than one end's pixels lie.
  bool Bridges() const { return std::max(right - left, bottom - top) >= kBridgeSpan; }
};

// The stroke's pixels joined to (x, y), each neighbour to the next, into
// `run` as x, y and its distance from the ink.
StrokeReach CollectStroke(const Picture& p, int x, int y, std::vector<std::int32_t>& run) {
  StrokeReach reach;
  run.clear();
  *p.ridges.Find(x, y) |= kSeen;
  run.insert(run.end(), {x, y, InkDistance(p.bitmap, x, y)});
  for (std::size_t i = 0; i < run.size(); i += 3) {
    reach.farthest = std::max(reach.farthest, run[i + 2]);
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const int nx = run[i] + dx, ny = run[i + 1] + dy;
        if (nx < 0 || ny < 0 || nx >= p.width || ny >= p.height) continue;
        if (GetPixel(p.bitmap, nx, ny)) {
          reach.left = std::min(reach.left, nx), reach.right = std::max(reach.right, nx);
          reach.top = std::min(reach.top, ny), reach.bottom = std::max(reach.bottom, ny);
        }
        std::uint8_t* m = p.ridges.Find(nx, ny);
        if (!m || (*m & (kOnStroke | kSeen)) != kOnStroke) continue;
        *m |= kSeen;
        run.insert(run.end(), {nx, ny, InkDistance(p.bitmap, nx, ny)});
      }
  }
  return reach;
}

// Every ridge pixel of the picture not in the bitmap, into `ridges` with
// its marks. Most pixels are paper, or no ridge's either way, and are told
// apart by their lumas and those of their four neighbours alone, a row at
// a time: a ridge is darker than the pixel before it and no lighter than
// the one after, across x or y (covers order as the lumas do between the
// ink and the paper). kInvert: the ink is the lighter.
template <bool kInvert>
void FindRidges(const GreyLevels& greys, const Bitmap& bitmap, std::vector<std::uint8_t>& candidate,
                Ridges& ridges) {
  const int w = greys.width, h = greys.height;
  ridges.rowStart.assign(static_cast<std::size_t>(h) + 1, 0);
  const int faintest = FaintestLuma(greys);
  if (kInvert ? faintest > 255 : faintest < 0) return;
  const std::uint8_t limit = static_cast<std::uint8_t>(std::clamp(faintest, 0, 255));
  candidate.assign(static_cast<std::size_t>(w), 0);
  // As 0 or 1, so that the row's loop combines them without branches.
  auto darker = [](std::uint8_t a, std::uint8_t b) { return int{kInvert ? a > b : a < b}; };
  auto asDark = [](std::uint8_t a, std::uint8_t b) { return int{kInvert ? a >= b : a <= b}; };
  for (int y = kMargin; y < h - kMargin; ++y) {
    ridges.rowStart[y] = ridges.x.size();
    const std::size_t row = static_cast<std::size_t>(y) * w;
    const std::uint8_t *l = greys.luma + row, *up = l - w, *down = l + w;
    std::uint8_t* c = candidate.data();
    for (int x = kMargin; x < w - kMargin; ++x)
      c[x] = static_cast<std::uint8_t>(asDark(l[x], limit) &
                                       ((darker(l[x], l[x - 1]) & asDark(l[x], l[x + 1])) |
                                        (darker(l[x], up[x]) & asDark(l[x], down[x]))));
    const std::uint64_t* bits =
        bitmap.words.data() + static_cast<std::size_t>(y) * bitmap.wordsPerRow;
    for (int x = kMargin; x < w - kMargin; ++x) {
      if (!c[x] || ((bits[x >> 6] >> (x & 63)) & 1u)) continue;
      const Covers covers(greys, LevelsOf(greys, x, y));
      const float own = covers[l[x]];
      const bool acrossX = own >= covers[l[x + 1]] && own > covers[l[x - 1]];
      const bool acrossY = own >= covers[down[x]] && own > covers[up[x]];
      const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(row + x);
      const std::uint8_t m = (acrossX && RidgeAcross(greys.luma, at, 1, covers) ? kAcrossX : 0) |
                             (acrossY && RidgeAcross(greys.luma, at, w, covers) ? kAcrossY : 0);
      if (!m) continue;
      ridges.x.push_back(x);
      ridges.y.push_back(y);
      ridges.mark.push_back(m);
    }
  }
  for (int y = std::max(h - kMargin, kMargin); y <= h; ++y) ridges.rowStart[y] = ridges.x.size();
}

}  // namespace

long AddFaintStrokes(const GreyLevels& greys, Bitmap& bitmap, FaintStrokeScratch& scratch) {
  const int w = greys.width, h = greys.height;
  if (w <= 2 * kMargin || h <= 2 * kMargin || bitmap.width != w || bitmap.height != h) return 0;
  scratch.x.clear();
  scratch.y.clear();
  scratch.mark.clear();
  Ridges ridges{scratch.x, scratch.y, scratch.mark, scratch.rowStart};
  if (greys.invert)
    FindRidges<true>(greys, bitmap, scratch.candidate, ridges);
  else
    FindRidges<false>(greys, bitmap, scratch.candidate, ridges);
  const Picture p{w, h, bitmap, ridges};
  const std::size_t count = ridges.x.size();
  for (std::size_t i = 0; i < count; ++i)
    if (StrokeThrough(p, i)) ridges.mark[i] |= kRunsOn;
  for (std::size_t i = 0; i < count; ++i)
    if (OnStroke(p, i)) ridges.mark[i] |= kOnStroke;
  long added = 0;
  std::vector<std::int32_t>& run = scratch.run;
  for (std::size_t i = 0; i < count; ++i) {
    if ((ridges.mark[i] & (kOnStroke | kSeen)) != kOnStroke) continue;
    const StrokeReach reach = CollectStroke(p, ridges.x[i], ridges.y[i], run);
    const bool whole = reach.farthest >= kFarFromInk || reach.Bridges() ||
                       static_cast<int>(run.size() / 3) >= kLongRun;
    for (std::size_t j = 0; j < run.size(); j += 3)
      if (whole || run[j + 2] <= kNearInk) {
        SetPixel(bitmap, run[j], run[j + 1], true);
        ++added;
      }
  }
  return added;
}
