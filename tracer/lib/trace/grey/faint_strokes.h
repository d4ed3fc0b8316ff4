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
  std::vector<std::uint8_t> ridge;      // per pixel: what the search found of it
  std::vector<std::int32_t> found;      // the ridges' pixels
  std::vector<std::int32_t> run;        // one stroke's pixels
  std::vector<std::uint8_t> candidate;  // one row's pixels that may be a ridge's
};

// Adds to `bitmap` the pixels of faint strokes its greys show (see above);
// the number added. Noise of less than a tenth of the contrast between the
// picture's ink and paper, and a ridge a pixel long, add nothing.
long AddFaintStrokes(const GreyLevels& greys, Bitmap& bitmap, FaintStrokeScratch& scratch);
