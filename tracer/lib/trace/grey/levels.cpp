#include "trace/grey/levels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "parallel/worker_pool.h"
#include "trace/grey/pixel_depths.h"

namespace {

// The picture's levels are read from every kLevelSampling-th row and column:
// a median needs no more, and the whole picture would cost as much as
// tracing a simple one. Chosen by hand; no record of the cases.
constexpr int kLevelSampling = 4;
// A pixel read for the picture's levels lies within this many luma levels of
// its eight neighbours. In text a few pixels wide, a pixel whose neighbours
// are all ink is still often cut by an edge, and such pixels would outnumber
// the wholly covered ones and pull the median towards the paper, by frame;
// noise of 8 levels stays within it. Chosen by hand on such text; no
// figures recorded.
constexpr float kFlatLevels = 32;
// The sampled rows are counted in bands of at least this many on the
// worker threads: counted on one, they took 0.75% of a one-thread run on
// the mandelbrot frame. Chosen by hand; the bands change no output.
constexpr int kLeastBandRows = 16;

// Histograms of depth in whole levels, ink and paper apart, of one band of
// the sampled rows.
struct LevelCounts {
  std::uint32_t ink[256] = {}, paper[256] = {};
};

void CountLevels(const Levels<true>& levels, int width, int y0, int y1, LevelCounts& counts) {
  for (int y = y0; y < y1; y += kLevelSampling)
    for (int x = 1; x + 1 < width; x += kLevelSampling) {
      const float d = levels.Depth(x, y);
      if (!levels.Interior(x, y, d >= 0)) continue;
      if (!levels.Flat(x, y, d, kFlatLevels)) continue;
      const int level = std::min(255, static_cast<int>(std::fabs(d)));
      ++(d >= 0 ? counts.ink : counts.paper)[level];
    }
}

}  // namespace

GreyLevels WithPictureLevels(GreyLevels greys, int threads) {
  DepthTable depths;
  const Levels<true> levels(greys, depths.For(greys));
  // The sampled rows in bands of whole samples, counted apart and summed.
  const int rows = greys.height > 2 ? (greys.height - 3) / kLevelSampling + 1 : 0;
  const int bands = std::max(1, std::min(threads, rows / kLeastBandRows));
  std::vector<LevelCounts> counts(static_cast<std::size_t>(bands));
  ParallelFor(bands, threads, [&](int band) {
    const int first = rows * band / bands, last = rows * (band + 1) / bands;
    CountLevels(levels, greys.width, 1 + first * kLevelSampling, 1 + last * kLevelSampling,
                counts[band]);
  });
  std::vector<std::uint32_t> ink(256, 0), paper(256, 0);
  std::uint64_t inks = 0, papers = 0;
  for (const LevelCounts& c : counts)
    for (int level = 0; level < 256; ++level) {
      ink[level] += c.ink[level], inks += c.ink[level];
      paper[level] += c.paper[level], papers += c.paper[level];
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
