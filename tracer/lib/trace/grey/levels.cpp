#include "trace/grey/levels.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "parallel/worker_pool.h"
#include "trace/grey/pixel_depths.h"

namespace {

// A cell's levels are read from every kLevelSampling-th row and column of
// its pixels, sixteen a cell. Every fourth (four a cell) let noise move the
// medians more: under noise of 8 levels the grey bench's cases traced with
// MAE 0.515 against 0.513 (rings 0.613 against 0.592), for 39M fewer
// instructions on a 1080p frame of large shapes (444M against 483M).
constexpr int kLevelSampling = 2;
static_assert(kLevelCell % kLevelSampling == 0);
// A pixel read for the levels lies within this many luma levels of its
// eight neighbours. In text a few pixels wide, a pixel whose neighbours are
// all ink is still often cut by an edge, and such pixels would outnumber
// the wholly covered ones and pull the median towards the paper, by frame;
// noise of 8 levels stays within it. Chosen by hand on such text; no
// figures recorded.
constexpr int kFlatLevels = 32;
// The cell rows are counted in bands of at least this many on the worker
// threads. Chosen by hand; the bands change no output.
constexpr int kLeastBandRows = 4;

// A cell side's level: the bin of a median depth, or none.
constexpr std::uint16_t kNoLevel = 0xffff;

// The median of `count` bins (sorted here), as the lower middle one.
std::uint16_t MedianBin(std::uint16_t* bins, int count) {
  if (count == 0) return kNoLevel;
  std::sort(bins, bins + count);
  return bins[(count - 1) / 2];
}

// The bin of pixel `at`'s depth if it and its eight neighbours lie on one
// side and within kFlatLevels of it, or kNoLevel; `ink` says which side.
// The depth runs with the luma, so the neighbours' least and greatest tell.
std::uint16_t FlatBin(const std::uint8_t* luma, std::ptrdiff_t at, std::ptrdiff_t w,
                      const float* depth, bool& ink) {
  const int v = luma[at];
  const std::uint8_t n[8] = {luma[at - w - 1], luma[at - w],    luma[at - w + 1],
                             luma[at - 1],     luma[at + 1],    luma[at + w - 1],
                             luma[at + w],     luma[at + w + 1]};
  int lo = n[0], hi = n[0];
  for (int i = 1; i < 8; ++i) lo = std::min<int>(lo, n[i]), hi = std::max<int>(hi, n[i]);
  if (hi - v > kFlatLevels || v - lo > kFlatLevels) return kNoLevel;
  const float d = depth[v];
  ink = d >= 0;
  if ((depth[lo] >= 0) != ink || (depth[hi] >= 0) != ink) return kNoLevel;
  return static_cast<std::uint16_t>(std::min(255, static_cast<int>(std::fabs(d))));
}

// Each cell's own median ink and paper bins in cell rows [first, last).
void CountCells(const GreyLevels& g, const float* depth, int columns, int first, int last,
                std::vector<std::uint16_t>& ink, std::vector<std::uint16_t>& paper) {
  constexpr int kSites = (kLevelCell / kLevelSampling) * (kLevelCell / kLevelSampling);
  const std::ptrdiff_t w = g.width;
  for (int row = first; row < last; ++row)
    for (int column = 0; column < columns; ++column) {
      std::uint16_t inks[kSites], papers[kSites];
      int inkCount = 0, paperCount = 0;
      // The picture's outermost pixels lack neighbours to say they are flat.
      const int x0 = column * kLevelCell + 1, y0 = row * kLevelCell + 1;
      const int x1 = std::min(x0 + kLevelCell, g.width - 1);
      const int y1 = std::min(y0 + kLevelCell, g.height - 1);
      for (int y = y0; y < y1; y += kLevelSampling)
        for (int x = x0; x < x1; x += kLevelSampling) {
          bool side = false;
          const std::uint16_t bin = FlatBin(g.luma, y * w + x, w, depth, side);
          if (bin == kNoLevel) continue;
          if (side)
            inks[inkCount++] = bin;
          else
            papers[paperCount++] = bin;
        }
      const std::size_t at = static_cast<std::size_t>(row) * columns + column;
      ink[at] = MedianBin(inks, inkCount);
      paper[at] = MedianBin(papers, paperCount);
    }
}

// The median of the own bins of the cells round (column, row).
std::uint16_t RingBin(const std::vector<std::uint16_t>& bins, int columns, int rows, int column,
                      int row) {
  std::uint16_t near[8];
  int count = 0;
  for (int v = std::max(0, row - 1); v <= std::min(rows - 1, row + 1); ++v)
    for (int u = std::max(0, column - 1); u <= std::min(columns - 1, column + 1); ++u) {
      const std::uint16_t b = bins[static_cast<std::size_t>(v) * columns + u];
      if (b != kNoLevel) near[count++] = b;
    }
  return MedianBin(near, count);
}

// The cells of rows [first, last) from their own bins, or where a cell has
// none, from the cells round it; then one side mirrored, then black ink on
// white paper. A cell with one side alone mirrors it rather than take the
// other from its neighbours: that would carry a grey block's level into
// the text beside it, and the reach with it.
void FinishCells(const GreyLevels& g, const std::vector<std::uint16_t>& ink,
                 const std::vector<std::uint16_t>& paper, int first, int last, LevelMap& map) {
  const InkAndPaper plain = BlackOnWhite(g);
  for (int row = first; row < last; ++row)
    for (int column = 0; column < map.columns; ++column) {
      const std::size_t at = static_cast<std::size_t>(row) * map.columns + column;
      std::uint16_t i = ink[at], p = paper[at];
      if (i == kNoLevel && p == kNoLevel) {
        i = RingBin(ink, map.columns, map.rows, column, row);
        p = RingBin(paper, map.columns, map.rows, column, row);
      }
      // A median's bin stands for the middle of its level.
      InkAndPaper& cell = map.cells[at];
      cell.ink = i != kNoLevel ? i + 0.5f : p != kNoLevel ? p + 0.5f : plain.ink;
      cell.paper = p != kNoLevel ? -(p + 0.5f) : i != kNoLevel ? -(i + 0.5f) : plain.paper;
    }
}

}  // namespace

LevelMap LocalLevels(const GreyLevels& greys, int threads) {
  DepthTable depths;
  const float* depth = depths.For(greys);
  LevelMap map;
  map.columns = std::max(1, (greys.width + kLevelCell - 1) / kLevelCell);
  map.rows = std::max(1, (greys.height + kLevelCell - 1) / kLevelCell);
  const std::size_t count = static_cast<std::size_t>(map.columns) * map.rows;
  std::vector<std::uint16_t> ink(count, kNoLevel), paper(count, kNoLevel);
  map.cells.resize(count);
  const int bands = std::max(1, std::min(threads, map.rows / kLeastBandRows));
  auto band = [&](int b, int& first, int& last) {
    first = map.rows * b / bands;
    last = map.rows * (b + 1) / bands;
  };
  ParallelFor(bands, threads, [&](int b) {
    int first, last;
    band(b, first, last);
    CountCells(greys, depth, map.columns, first, last, ink, paper);
  });
  ParallelFor(bands, threads, [&](int b) {
    int first, last;
    band(b, first, last);
    FinishCells(greys, ink, paper, first, last, map);
  });
  return map;
}
