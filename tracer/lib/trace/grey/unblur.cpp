#include "trace/grey/unblur.h"

#include <algorithm>
#include <cmath>

namespace {

// Rounds of the iteration. Chosen on the grey bench's blurred glyphs: from
// 5 to 20 rounds their error moves by under 2 %, 10 is at its least.
constexpr int kRounds = 10;
// The blur's reach, in sigmas, and the pixels beyond it that still change.
constexpr double kKernelSigmas = 3;
constexpr int kMargin = 2;
constexpr int kSamples = 64;  // per pixel, for the kernel's integrals
// A grey this share of the contrast past both the ink and the paper is a
// soft edge's or a faint stroke's.
constexpr float kGreyMargin = 0.1f;

// The blur as it acts on area-sampled pixels: the weight of pixel offset i
// in pixel 0's grey, the Gaussian-blurred footprint of a pixel integrated
// over its neighbour; normalised to sum 1.
std::vector<float> PixelKernel(double sigma, int reach) {
  auto phi = [](double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); };
  std::vector<float> k(static_cast<std::size_t>(2 * reach + 1));
  double total = 0;
  std::vector<double> w(k.size());
  for (int i = -reach; i <= reach; ++i) {
    double a = 0;
    for (int s = 0; s < kSamples; ++s) {
      const double y = i + (s + 0.5) / kSamples;
      a += phi((1 - y) / sigma) - phi(-y / sigma);
    }
    w[i + reach] = a / kSamples;
    total += w[i + reach];
  }
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<float>(w[i] / total);
  return k;
}

// Marks the pixels within `reach` (maximum norm) of a pixel whose right or
// lower neighbour lies on the bitmap's other side, or whose grey lies well
// between the ink and the paper: a stroke the blur took over the threshold
// shows only so.
void MarkNearEdges(const Bitmap& b, const std::uint8_t* luma, const std::vector<float>& lo,
                   const std::vector<float>& hi, int reach, std::vector<std::uint8_t>& near) {
  const int w = b.width, h = b.height;
  std::vector<std::uint8_t> edge(static_cast<std::size_t>(w) * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::size_t at = static_cast<std::size_t>(y) * w + x;
      const bool v = GetPixel(b, x, y);
      const float l = luma[at], margin = kGreyMargin * (hi[at] - lo[at]);
      if ((x + 1 < w && GetPixel(b, x + 1, y) != v) || (y + 1 < h && GetPixel(b, x, y + 1) != v) ||
          (l > lo[at] + margin && l < hi[at] - margin))
        edge[at] = 1;
    }
  // The square's reach as a sweep along the rows, then the columns.
  std::vector<std::uint8_t> rows(edge.size(), 0);
  for (int y = 0; y < h; ++y) {
    int last = -(reach + 1);
    for (int x = 0; x < w + reach; ++x) {
      if (x < w && edge[static_cast<std::size_t>(y) * w + x]) last = x;
      const int at = x - reach;
      if (at >= 0 && at < w) rows[static_cast<std::size_t>(y) * w + at] = x - last <= 2 * reach;
    }
  }
  near.assign(edge.size(), 0);
  for (int x = 0; x < w; ++x) {
    int last = -(reach + 1);
    for (int y = 0; y < h + reach; ++y) {
      if (y < h && rows[static_cast<std::size_t>(y) * w + x]) last = y;
      const int at = y - reach;
      if (at >= 0 && at < h) near[static_cast<std::size_t>(at) * w + x] = y - last <= 2 * reach;
    }
  }
}

// out = kernel along the rows, then the columns, of `in`, at the pixels
// `near` marks (and the rows of those within reach, for the first pass).
void Blur(const std::vector<float>& in, const std::vector<float>& k, int reach, int w, int h,
          const std::vector<std::uint8_t>& near, std::vector<float>& across,
          std::vector<float>& out) {
  for (int y = 0; y < h; ++y) {
    const float* row = in.data() + static_cast<std::size_t>(y) * w;
    float* to = across.data() + static_cast<std::size_t>(y) * w;
    for (int x = 0; x < w; ++x) {
      float s = 0;
      for (int i = -reach; i <= reach; ++i) s += k[i + reach] * row[std::clamp(x + i, 0, w - 1)];
      to[x] = s;
    }
  }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::size_t at = static_cast<std::size_t>(y) * w + x;
      if (!near[at]) continue;
      float s = 0;
      for (int i = -reach; i <= reach; ++i)
        s += k[i + reach] * across[static_cast<std::size_t>(std::clamp(y + i, 0, h - 1)) * w + x];
      out[at] = s;
    }
}

// Each pixel's ink and paper as lumas, the lesser first: from the levels
// round it, or black and white where the picture has none.
void Bounds(const GreyLevels& g, std::vector<float>& lo, std::vector<float>& hi) {
  const std::size_t size = static_cast<std::size_t>(g.width) * g.height;
  lo.resize(size);
  hi.resize(size);
  for (int y = 0; y < g.height; ++y)
    for (int x = 0; x < g.width; ++x) {
      const std::size_t at = static_cast<std::size_t>(y) * g.width + x;
      double ink = 0, paper = 255;
      if (g.map) {
        const InkAndPaper l = LevelsAt(*g.map, x + 0.5, y + 0.5);
        ink = g.invert ? g.threshold + l.ink : g.threshold - l.ink;
        paper = g.invert ? g.threshold + l.paper : g.threshold - l.paper;
      } else if (g.invert) {
        ink = 255, paper = 0;
      }
      lo[at] = static_cast<float>(std::clamp(std::min(ink, paper), 0.0, 255.0));
      hi[at] = static_cast<float>(std::clamp(std::max(ink, paper), 0.0, 255.0));
    }
}

}  // namespace

GreyLevels UnblurGreys(const GreyLevels& greys, double sigma, Bitmap& bitmap,
                       UnblurScratch& scratch) {
  const int w = greys.width, h = greys.height;
  const std::size_t size = static_cast<std::size_t>(w) * h;
  const int reach = std::max(1, static_cast<int>(std::ceil(kKernelSigmas * sigma)));
  const std::vector<float> k = PixelKernel(sigma, reach);
  // The ink and paper round each pixel, as lumas, bound its sharp grey.
  Bounds(greys, scratch.lo, scratch.hi);
  MarkNearEdges(bitmap, greys.luma, scratch.lo, scratch.hi, reach + kMargin, scratch.near);
  scratch.observed.assign(greys.luma, greys.luma + size);
  scratch.sharp = scratch.observed;
  scratch.across.resize(size);
  std::vector<float> blurred(size);
  const std::vector<float>& lo = scratch.lo;
  const std::vector<float>& hi = scratch.hi;
  for (int round = 0; round < kRounds; ++round) {
    Blur(scratch.sharp, k, reach, w, h, scratch.near, scratch.across, blurred);
    for (std::size_t i = 0; i < size; ++i)
      if (scratch.near[i])
        scratch.sharp[i] =
            std::clamp(scratch.sharp[i] + (scratch.observed[i] - blurred[i]), lo[i], hi[i]);
  }
  scratch.luma.resize(size);
  for (std::size_t i = 0; i < size; ++i)
    scratch.luma[i] = static_cast<std::uint8_t>(std::lround(scratch.sharp[i]));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::size_t at = static_cast<std::size_t>(y) * w + x;
      if (!scratch.near[at]) continue;
      const double l = scratch.luma[at];
      SetPixel(bitmap, x, y, greys.invert ? l > greys.threshold : l < greys.threshold);
    }
  GreyLevels sharp = greys;
  sharp.luma = scratch.luma.data();
  return sharp;
}
