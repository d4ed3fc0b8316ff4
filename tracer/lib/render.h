// Renders traced outlines into an antialiased raster, band by band: exact
// covered area per pixel under the nonzero rule, mapped through a gamma.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "tracing.h"

// Maps coverage to grey, round(255 x (1 - c)^(1 / gamma)), exactly up to
// float rounding of the thresholds between greys.
struct GreyTable {
  static constexpr int kCells = 4096;
  float thresholds[257];      // [g]: the least 1 - c that rounds to grey g; [256] is +inf
  std::uint8_t base[kCells];  // grey at the low end of each cell of 1 - c
};

// A gamma that is not a positive finite number is taken as 1.
GreyTable MakeGreyTable(double gamma);

inline std::uint8_t GreyOf(const GreyTable& table, float coverage) {
  const float u = 1.0f - coverage;
  int cell = static_cast<int>(u * GreyTable::kCells);
  cell = cell < 0 ? 0 : (cell >= GreyTable::kCells ? GreyTable::kCells - 1 : cell);
  int g = table.base[cell];
  while (u >= table.thresholds[g + 1]) ++g;
  return static_cast<std::uint8_t>(g);
}

// Curves are flattened to chords straying less than this, in output pixels.
constexpr double kFlattenTolerance = 1.0 / 16;

struct RenderOptions {
  double scale = 1.0;  // output pixels per input pixel
  double gamma = 2.2;
  int threads = 1;   // 0: one per processor
  int bandRows = 0;  // 0: chosen from the width and the threads
};

// Receives consecutive rows, top to bottom: rowCount rows of the output's
// width each. Returning false stops the rendering.
using RowSink = std::function<bool(const std::uint8_t* rows, int firstRow, int rowCount)>;

// Renders the greymap of GreymapSize's size and hands it to `sink` in order.
// Memory stays bounded by a few bands per thread whatever the height. False
// when the sink refused rows. Throws only std::bad_alloc, before any row.
bool RenderGreymap(const Tracing& tracing, const RenderOptions& options, const RowSink& sink);

// The coverage of every output pixel, row by row (for measuring and tests).
std::vector<float> RenderCoverage(const Tracing& tracing, double scale, int bandRows = 0);
