// From a black-and-white bitmap to smooth outlines: decompose, optimal
// polygon, vertex adjustment, smoothing and curve joining.
#pragma once

#include "bitmap.h"
#include "trace/grey/levels.h"
#include "trace/lattice/decompose.h"
#include "tracing.h"

struct TraceOptions {
  int turdsize = 2;
  TurnPolicy turnPolicy = TurnPolicy::Minority;
  double alphamax = 1.0;
  double opttolerance = 0.2;  // 0 turns joining off
};

// Consumes the bitmap (decomposition erases it). With `greys`, the luma the
// bitmap was thresholded from, each boundary step is placed where the
// picture's edge crosses it; without, the bitmap alone is traced. Throws only
// std::bad_alloc.
Tracing TraceBitmap(Bitmap bitmap, const TraceOptions& options, int threads,
                    const GreyLevels* greys = nullptr);
