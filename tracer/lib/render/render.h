// Renders traced outlines into an antialiased raster, band by band: exact
// covered area per pixel under the nonzero rule, mapped through a gamma.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "tracing.h"

// Maps coverage to grey, round(255 x (1 - c)^(1 / gamma)), exactly up to
// float rounding of the thresholds between greys. The cells split 1 - c
// evenly; each knows its grey at its low end and the next threshold, so one
// load and one comparison settle nearly every pixel.
struct GreyCell {
  float next;            // least 1 - c of grey + 1
  std::uint8_t grey;     // grey at the cell's low end
  std::uint8_t crowded;  // more than one threshold in the cell
};

struct GreyTable {
  static constexpr int kCells = 4096;
  float thresholds[257];  // [g]: the least 1 - c that rounds to grey g; [256] is +inf
  GreyCell cells[kCells];
};

// A gamma that is not a positive finite number is taken as 1.
GreyTable MakeGreyTable(double gamma);

inline std::uint8_t GreyOf(const GreyTable& table, float coverage) {
  const float u = 1.0f - coverage;
  int i = static_cast<int>(u * GreyTable::kCells);
  i = i < 0 ? 0 : (i >= GreyTable::kCells ? GreyTable::kCells - 1 : i);
  const GreyCell cell = table.cells[i];
  int g = cell.grey + (u >= cell.next);
  if (cell.crowded)
    while (u >= table.thresholds[g + 1]) ++g;
  return static_cast<std::uint8_t>(g);
}

// Curves are flattened to chords straying less than this, in output pixels:
// steps, and so time, against how closely the greys follow the curve.
// Chosen by hand.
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
// when the sink refused rows. Throws std::bad_alloc before any row, and
// whatever the sink throws once the workers have stopped.
bool RenderGreymap(const Tracing& tracing, const RenderOptions& options, const RowSink& sink);

// The coverage of every output pixel, row by row (for measuring and tests).
std::vector<float> RenderCoverage(const Tracing& tracing, double scale, int bandRows = 0);
