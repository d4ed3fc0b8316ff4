// The accumulation buffer behind the renderer: signed area and cover of
// straight edges, summed per pixel over a band of rows. A prefix sum along a
// row then gives each pixel's winding-weighted covered area exactly.
#pragma once

#include <cstdint>
#include <cstring>

struct AccumulationBand {
  float* cells = nullptr;  // rows x stride, zero between uses
  int stride = 0;          // width + 2: edges on the right border land past the picture
  int width = 0;
  int top = 0;  // first row, in picture rows
  int rows = 0;
  // Per row, the first and last cell touched since the row was last finished;
  // lo > hi when none was.
  std::int32_t* spanLo = nullptr;
  std::int32_t* spanHi = nullptr;
};

// Marks every row of the band untouched; the cells must already be zero.
void ResetSpans(AccumulationBand& band);

// Adds the edge from (x0, y0) to (x1, y1), in output pixels. Parts above or
// below the band are dropped; parts left or right of the picture are moved
// onto its border, where they still count in the row's winding.
void AccumulateLine(AccumulationBand& band, double x0, double y0, double x1, double y1);

// The builds of AccumulateLine, giving the same cells bit for bit (no fused
// multiply-adds); AccumulateLine takes the fastest the processor runs. Named
// so tests and benchmarks can reach each one.
enum class AccumulateLoop { kPortable, kAvx2 };
bool AccumulateLoopRuns(AccumulateLoop loop);
void AccumulateLineWith(AccumulateLoop loop, AccumulationBand& band, double x0, double y0,
                        double x1, double y1);
void AccumulateLinePortable(AccumulationBand& band, double x0, double y0, double x1, double y1);

inline float CoverageOf(float winding) {
  const float c = winding < 0 ? -winding : winding;
  return c < 1 ? c : 1;
}

// Whether four cells starting at p hold +0 (bit for bit).
inline bool FourZero(const float* p) {
  std::uint64_t a, b;
  std::memcpy(&a, p, 8);
  std::memcpy(&b, p + 2, 8);
  return (a | b) == 0;
}

// Runs the prefix sum along band row `row`, calls put(x0, x1, coverage) for
// consecutive runs of touched pixels [x0, x1) of equal coverage (|winding|
// clamped to 1), and zeroes the row's cells again. Returns the touched range
// [*lo, *hi] of pixels (lo > hi when none); every pixel outside it has
// coverage 0. Runs of empty cells inside shapes cost little: no sum changes.
template <class Put>
void FinishRow(AccumulationBand& band, int row, int* lo, int* hi, Put&& put) {
  float* cells = band.cells + static_cast<std::ptrdiff_t>(row) * band.stride;
  const int first = band.spanLo[row];
  const int last = band.spanHi[row];
  band.spanLo[row] = band.stride;
  band.spanHi[row] = -1;
  if (first > last) {
    *lo = 1;
    *hi = 0;
    return;
  }
  const int end = last < band.width ? last + 1 : band.width;
  float sum = 0;
  int x = first;
  while (x < end) {
    if (cells[x] != 0.0f) {
      sum += cells[x];
      cells[x] = 0;
      put(x, x + 1, CoverageOf(sum));
      ++x;
      continue;
    }
    int r = x + 1;
    while (r + 4 <= end && FourZero(cells + r)) r += 4;
    while (r < end && cells[r] == 0.0f) {
      cells[r] = 0;  // a -0 stays behind otherwise
      ++r;
    }
    cells[x] = 0;
    put(x, r, CoverageOf(sum));
    x = r;
  }
  for (int i = end; i <= last; ++i) cells[i] = 0;
  *lo = first;
  *hi = end - 1;
}
