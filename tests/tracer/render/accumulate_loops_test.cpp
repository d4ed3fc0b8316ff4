// The AVX2 build of the accumulation against the portable one: the same
// cells and spans, bit for bit, after every edge.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "render/accumulate.h"

namespace {

struct Band {
  std::vector<float> cells;
  std::vector<std::int32_t> lo, hi;
  AccumulationBand band;

  Band(int width, int top, int rows)
      : cells(static_cast<std::size_t>(width + 2) * rows, 0.0f), lo(rows), hi(rows) {
    band.cells = cells.data();
    band.stride = width + 2;
    band.width = width;
    band.top = top;
    band.rows = rows;
    band.spanLo = lo.data();
    band.spanHi = hi.data();
    ResetSpans(band);
  }

  bool SameAs(const Band& other) const {
    return std::memcmp(cells.data(), other.cells.data(), cells.size() * sizeof(float)) == 0 &&
           lo == other.lo && hi == other.hi;
  }
};

struct Edge {
  double x0, y0, x1, y1;
};

// A small generator of its own, so the edges are the same everywhere.
struct Lcg {
  std::uint64_t state = 0x9e3779b97f4a7c15ull;
  double Next(double lo, double hi) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return lo + (hi - lo) * static_cast<double>(state >> 11) * 0x1p-53;
  }
};

TEST(AccumulateLoops, GiveTheSameCellsBitForBit) {
  if (!AccumulateLoopRuns(AccumulateLoop::kAvx2)) GTEST_SKIP() << "no AVX2 build here";
  const double inf = std::numeric_limits<double>::infinity();
  // A band of rows 20..59 of a picture 61 wide.
  std::vector<Edge> edges = {
      {3.25, 20.5, 3.75, 21.5},     // inside one cell
      {0.5, 19.0, 60.5, 21.0},      // long and nearly level: many cells in a row
      {60.5, 59.5, 0.5, 20.25},     // upward across the whole band
      {10, 10, 10, 70},             // vertical through the band, past both ends
      {-30, 25.5, 90, 45.5},        // out past both borders
      {-5, 30, -1, 50},             // left of the picture: onto its border
      {70, 30, 65, 50},             // right of the picture
      {12, 40, 12.000001, 40.0},    // level: nothing
      {1e12, 20, -1e12, 59},        // far beyond, clamped
      {5, 25, inf, 35},             // not finite: dropped
      {std::nan(""), 25, 5, 35},    //
      {17, 20, 18, 60},             // exactly the band's rows
      {30.5, 59.999, 31.5, 60.001}  // crossing the last row's bottom by a hair
  };
  Lcg random;
  for (int i = 0; i < 20000; ++i) {
    // Mostly short chords as flattened curves give, some long edges.
    const double x = random.Next(-8, 69), y = random.Next(14, 66);
    const double reach = i % 10 == 0 ? 60 : 2.5;
    edges.push_back({x, y, x + random.Next(-reach, reach), y + random.Next(-reach, reach)});
  }
  Band portable(61, 20, 40), avx2(61, 20, 40);
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const Edge& e = edges[i];
    AccumulateLineWith(AccumulateLoop::kPortable, portable.band, e.x0, e.y0, e.x1, e.y1);
    AccumulateLineWith(AccumulateLoop::kAvx2, avx2.band, e.x0, e.y0, e.x1, e.y1);
    ASSERT_TRUE(portable.SameAs(avx2))
        << "edge " << i << ": (" << e.x0 << ", " << e.y0 << ") to (" << e.x1 << ", " << e.y1 << ")";
  }
  // The edges did land: the check compared something.
  int touched = 0;
  for (float c : portable.cells) touched += c != 0.0f;
  EXPECT_GT(touched, 1000);
}

}  // namespace
