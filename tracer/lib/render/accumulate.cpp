#include "render/accumulate.h"

#include <algorithm>
#include <cmath>

// On x86-64 this file is built twice: as it is, and as accumulate_avx2.cpp
// for processors with AVX2, where std::floor and std::ceil are one
// instruction each. Each build names its line entry point.
#ifndef QUILVEX_ACCUMULATE_LINE
#define QUILVEX_ACCUMULATE_LINE AccumulateLinePortable
#endif

namespace {

inline void Touch(AccumulationBand& band, int row, int lo, int hi) {
  if (lo < band.spanLo[row]) band.spanLo[row] = lo;
  if (hi > band.spanHi[row]) band.spanHi[row] = hi;
}

// One row's share of an edge: it descends `d` (signed) while running from xa
// to xb, both within [0, width]. Each cell it crosses gets the part of the
// row to the right of the edge inside that cell; the next cell gets the rest
// of that piece's cover, so the prefix sum carries the cover onward.
inline void AccumulateInRow(AccumulationBand& band, int row, double xa, double xb, double d) {
  float* cells = band.cells + static_cast<std::ptrdiff_t>(row) * band.stride;
  const double lo = std::min(xa, xb), hi = std::max(xa, xb);
  const int i0 = static_cast<int>(lo);
  if (hi <= i0 + 1) {
    const double mid = 0.5 * (lo + hi) - i0;
    cells[i0] += static_cast<float>(d * (1 - mid));
    cells[i0 + 1] += static_cast<float>(d * mid);
    Touch(band, row, i0, i0 + 1);
    return;
  }
  const int i1 = static_cast<int>(std::ceil(hi));  // one past the last cell crossed
  const double perUnit = d / (hi - lo);
  const double w0 = i0 + 1 - lo;    // width crossed in the first cell
  const double wn = hi - (i1 - 1);  // and in the last
  cells[i0] += static_cast<float>(perUnit * w0 * w0 * 0.5);
  double carry = perUnit * w0 * (1 - w0 * 0.5);
  const double half = perUnit * 0.5;
  for (int x = i0 + 1; x < i1 - 1; ++x) {
    cells[x] += static_cast<float>(carry + half);
    carry = half;
  }
  cells[i1 - 1] += static_cast<float>(carry + perUnit * wn * (1 - wn * 0.5));
  cells[i1] += static_cast<float>(perUnit * wn * wn * 0.5);
  Touch(band, row, i0, i1);
}

// An edge inside the band vertically and inside [0, width] horizontally,
// descending (y0 < y1); dir is +1 or -1 for its original direction.
void AccumulateClipped(AccumulationBand& band, double x0, double y0, double x1, double y1,
                       double dir) {
  const double top = band.top;
  const int firstRow = static_cast<int>(std::floor(y0 - top));
  const int endRow = std::min(band.rows, static_cast<int>(std::ceil(y1 - top)));
  const double dy = y1 - y0;
  double x = x0;
  for (int r = std::max(0, firstRow); r < endRow; ++r) {
    const double rowTop = top + r, rowBottom = rowTop + 1;
    const double ya = std::max(rowTop, y0);
    double xb;
    double yb;
    if (rowBottom >= y1) {
      yb = y1;
      xb = x1;
    } else {
      yb = rowBottom;
      xb = x0 + (x1 - x0) * ((yb - y0) / dy);  // the fraction stays in [0, 1]
    }
    AccumulateInRow(band, r, x, xb, (yb - ya) * dir);
    x = xb;
  }
}

}  // namespace

void QUILVEX_ACCUMULATE_LINE(AccumulationBand& band, double x0, double y0, double x1, double y1) {
  if (!(std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1))) return;
  if (y0 == y1) return;
  // Far beyond any picture, moving an end point changes nothing visible, and
  // every difference computed below stays finite.
  constexpr double kFar = 1e9;
  x0 = std::clamp(x0, -kFar, kFar);
  x1 = std::clamp(x1, -kFar, kFar);
  y0 = std::clamp(y0, -kFar, kFar);
  y1 = std::clamp(y1, -kFar, kFar);
  if (y0 == y1) return;
  double dir = 1;
  if (y0 > y1) {
    std::swap(x0, x1);
    std::swap(y0, y1);
    dir = -1;
  }
  const double top = band.top, bottom = static_cast<double>(band.top) + band.rows;
  if (y1 <= top || y0 >= bottom) return;
  const double w = band.width;
  // Clip to the band's rows.
  const double dx = x1 - x0, dy = y1 - y0;
  if (y0 < top) {
    x0 = x0 + dx * ((top - y0) / dy);
    y0 = top;
  }
  if (y1 > bottom) {
    x1 = x1 - dx * ((y1 - bottom) / dy);
    y1 = bottom;
  }
  if (x0 >= 0 && x1 >= 0 && x0 <= w && x1 <= w) {
    AccumulateClipped(band, x0, y0, x1, y1, dir);
    return;
  }
  // Split where the edge crosses the left or right border; each piece then
  // lies on one side of each border, and clamping its ends to [0, width]
  // moves a piece beyond a border onto it. On the right border it covers
  // nothing visible but still closes the row's touched span.
  double ys[4] = {y0, 0, 0, y1};
  int n = 1;
  const double ex = x1 - x0;
  for (const double border : {0.0, w}) {
    if ((x0 < border) != (x1 < border) && ex != 0) {
      const double t = (border - x0) / ex;
      ys[n++] = y0 + (y1 - y0) * t;
    }
  }
  ys[n++] = y1;
  if (n == 4 && ys[1] > ys[2]) std::swap(ys[1], ys[2]);
  const double ey = y1 - y0;
  double xa = x0, ya = y0;
  for (int i = 1; i < n; ++i) {
    const double yb = ys[i];
    const double xb = (i == n - 1) ? x1 : x0 + ex * ((yb - y0) / ey);
    if (yb > ya) {
      AccumulateClipped(band, std::clamp(xa, 0.0, w), ya, std::clamp(xb, 0.0, w), yb, dir);
    }
    xa = xb;
    ya = yb;
  }
}

#ifndef QUILVEX_ACCUMULATE_AVX2

void AccumulateLineAvx2(AccumulationBand& band, double x0, double y0, double x1, double y1);

void ResetSpans(AccumulationBand& band) {
  for (int r = 0; r < band.rows; ++r) {
    band.spanLo[r] = band.stride;
    band.spanHi[r] = -1;
  }
}

bool AccumulateLoopRuns(AccumulateLoop loop) {
  if (loop == AccumulateLoop::kPortable) return true;
#if defined(QUILVEX_HAVE_AVX2_ACCUMULATE)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
#else
  return false;
#endif
}

void AccumulateLineWith(AccumulateLoop loop, AccumulationBand& band, double x0, double y0,
                        double x1, double y1) {
#if defined(QUILVEX_HAVE_AVX2_ACCUMULATE)
  if (loop == AccumulateLoop::kAvx2) return AccumulateLineAvx2(band, x0, y0, x1, y1);
#endif
  (void)loop;
  AccumulateLinePortable(band, x0, y0, x1, y1);
}

namespace {

using LineLoop = void (*)(AccumulationBand&, double, double, double, double);

LineLoop FastestLineLoop() {
#if defined(QUILVEX_HAVE_AVX2_ACCUMULATE)
  if (AccumulateLoopRuns(AccumulateLoop::kAvx2)) return AccumulateLineAvx2;
#endif
  return AccumulateLinePortable;
}

// Chosen once, before main: a call per edge then costs one indirect call.
const LineLoop kFastestLineLoop = FastestLineLoop();

}  // namespace

void AccumulateLine(AccumulationBand& band, double x0, double y0, double x1, double y1) {
  kFastestLineLoop(band, x0, y0, x1, y1);
}

#endif
