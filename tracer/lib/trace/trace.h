// From a black-and-white bitmap, and the greys it was cut from, to smooth
// outlines. The stages, in the order trace.cpp runs them (lattice/: on the
// pixel lattice; grey/: reading the greys):
//   grey/levels, softness, unblur
//                          the picture's ink and paper; how soft its edges
//                          are, and a soft picture's greys made sharp;
//   grey/faint_strokes     strokes too thin to reach the threshold put into
//                          the bitmap;
//   lattice/decompose      the bitmap into closed lattice paths; then per path:
//   lattice/polygon        its optimal polygon on the lattice;
//   grey/step_points       each step's edge placed within its two pixels (a
//                          path whose greys move none runs the lattice stages
//                          alone, its steps' midpoints standing for the edge);
//   grey/simplify_polygon  the polygon made again by the step points;
//   lattice/adjust         edge lines, vertices where they meet;
//   lattice/smooth         corners and curves; lattice/refine: onto the edge;
//   grey/sharp_corners, step_fit, thin_ends, round_corners, pixel_covers
//                          corners, curves, stroke ends and rounded corners
//                          by the greys;
//   lattice/join           runs of curves joined;
//   grey/ink_match, cover_fit
//                          the ink an outline without holes encloses, then
//                          every outline held to its pixels' covers;
//   and once every path is traced, each outline with holes and its holes
//   matched to their ink together.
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

// The bitmap TraceBitmap traces with `greys`: a soft picture's thresholded
// again near its edges from its greys made sharp, and the faint strokes the
// greys show added. What the trace is held to: far from every edge of it,
// the trace is solid. Throws only std::bad_alloc.
Bitmap GreyTracedBitmap(Bitmap bitmap, const GreyLevels& greys, int threads);
