// From a black-and-white bitmap to smooth outlines: decompose, optimal
// polygon, vertex adjustment, smoothing and curve joining.
#pragma once

#include "bitmap.h"
#include "trace/decompose.h"
#include "tracing.h"

struct TraceOptions {
  int turdsize = 2;
  TurnPolicy turnPolicy = TurnPolicy::Minority;
  double alphamax = 1.0;
  double opttolerance = 0.2;  // 0 turns joining off
};

// Consumes the bitmap (decomposition erases it). Throws only std::bad_alloc.
Tracing TraceBitmap(Bitmap bitmap, const TraceOptions& options, int threads);
