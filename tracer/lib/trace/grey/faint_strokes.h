// Strokes too thin to reach the threshold, put into the bitmap from the
// greys: a hairline under half a pixel wide never darkens a pixel past the
// threshold, so the lattice never traces it and no later stage can place
// it; and a thin stroke whose pixel falls just short breaks, and pops in
// and out as the picture moves. Such a stroke shows in the greys as a ridge:
// a pixel darker than the paper either side of it, the ridge running on
// along the stroke. Each ridge gets one pixel across, the darker of the two
// the stroke covers, and the area model places both of the stroke's sides
// within that one pixel by its grey.
#pragma once

#include <cstdint>
#include <vector>

#include "bitmap.h"
#include "trace/grey/levels.h"

// Buffers the search reuses.
struct FaintStrokeScratch {
  // The ridge pixels found, row by row: where, and what the search found of
  // each; where each row's begin.
  std::vector<std::int32_t> x, y;
  std::vector<std::uint8_t> mark;
  std::vector<std::size_t> rowStart;
  std::vector<std::int32_t> run;        // one stroke's pixels
  std::vector<std::uint8_t> candidate;  // one row's pixels that may be a ridge's
};

// Adds to `bitmap` the pixels of faint strokes its greys show (see above);
// the number added. Noise within 8 levels either way of a flat grey, or
// within 16 of the threshold, and a faint speck or dash, add nothing.
long AddFaintStrokes(const GreyLevels& greys, Bitmap& bitmap, FaintStrokeScratch& scratch);
