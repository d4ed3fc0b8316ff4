// Where, within its two pixels, the picture's edge crosses each unit step of
// a lattice path: the greys of a continuous-tone picture say it to a small
// fraction of a pixel, which thresholding throws away.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "geom/line.h"
#include "trace/grey/levels.h"
#include "trace/grey/pixel_depths.h"
#include "trace/lattice/decompose.h"
#include "trace/lattice/edge_samples.h"
#include "tracing.h"

// Step k of a closed path of n steps, k unwrapped.
// Steps are mostly within a lap of the range, which needs no division.
inline int WrapStep(int k, int n) {
  if (k >= 0 && k < n) return k;
  if (k < 0 && k >= -n) return k + n;
  if (k >= n && k < 2 * n) return k - n;
  return ((k % n) + n) % n;
}

// Each step's point on the picture's edge, for the fitting stages (the
// edge samples, off the lattice): the step's midpoint moved along its
// normal by the step's offset, and how much the fits may trust it; and the
// covers of the pixels beside it, which place the outline in them.
struct StepPoints : EdgeSamples {
  // The covered fraction of the step's foreground and background pixels the
  // greys say; negative where they say nothing (too little contrast, or the
  // picture's edge).
  std::vector<float> inkCover, paperCover;
  // Where the path turns at point k, the covered fraction of the pixel
  // there that neither step has beside it (see TurnPixel); negative where
  // the path runs straight on or the greys say nothing.
  std::vector<float> turnCover;
  // The share of the foreground pixel's missing cover the step's side of
  // it takes, and of the background pixel's ink: 1 but where the pixel is
  // one thick (see StepOffsets).
  std::vector<float> inkShare, paperShare;
};

// Scratch one worker reuses across paths.
struct OffsetScratch {
  std::vector<float> ink, paper, offsets, inkCover, paperCover, turnCover, window, median;
  // Each step's foreground and background pixel's depth.
  std::vector<float> inkDepth, paperDepth;
  // A thin pixel's depth on its far side: the background pixel beyond a
  // thin foreground one, the foreground pixel beyond a thin background one.
  std::vector<float> inkBeyond, paperBeyond;
  // Each step's share of its foreground pixel's missing cover and of its
  // background pixel's ink (1 but where the pixel is one thick).
  std::vector<float> inkShare, paperShare;
  std::vector<std::uint8_t> thin, along;
  DepthTable depths;
};

// offsets[k]: how far the edge lies from step k (from point k to point k + 1)
// along the step's normal, positive towards the background, within
// (-1/2, 1/2); across a faint stroke's pixel, covered under one half, it
// may lie further into the pixel, within (-1, 1/2). On a picture of pure
// black and white every offset is 0. The
// covers of each step's two pixels go to scratch.inkCover and paperCover.
void StepOffsets(const LatticePoint* p, int n, const GreyLevels& greys, OffsetScratch& scratch,
                 std::vector<float>& offsets);

// The step points of a path. False, and `points` left empty, when every
// offset is 0: the lattice alone then says as much.
bool PlaceStepPoints(const LatticePoint* p, int n, const GreyLevels& greys, OffsetScratch& scratch,
                     StepPoints& points);

// A run of steps long enough leaves out its end steps, whose pixels a
// corner may cut: [from, to) narrowed in place.
inline void TrimRun(int& from, int& to) {
  // Chosen by hand; no record of the cases.
  constexpr int kTrimmed = 5;
  if (to - from >= kTrimmed) ++from, --to;
}

// Buffers FitStepLine reuses from call to call.
struct LineFitScratch {
  std::vector<std::int32_t> index;  // the trusted step points fitted
  std::vector<double> off, sorted;
  std::vector<std::uint8_t> kept, next;  // which of them a fit keeps
};

// The least-squares line of the trusted step points of [from, to) (indices
// unwrapped, taken modulo n) once trimmed, less those far off it by the
// scatter of the rest; with fewer than two trusted, the line along the
// chord of the first and last through the trusted one (or the chord's
// middle). Not ok for fewer than two steps then.
Line FitStepLine(const StepPoints& steps, int n, int from, int to, LineFitScratch& scratch);

// The pixels either side of step k: the foreground one at (x, y), the
// background one at (x + nx, y + ny).
struct StepPixels {
  int x, y;
  int nx, ny;
};

// The same for the step from a to b. The walk keeps the foreground on the
// right of each step (y down), holes included once they are turned round.
inline StepPixels PixelsOf(LatticePoint a, LatticePoint b) {
  const int dx = b.x - a.x, dy = b.y - a.y;
  const int sx = -dy, sy = dx;  // towards the foreground
  StepPixels s;
  s.x = a.x + std::min(0, dx) + std::min(0, sx);
  s.y = a.y + std::min(0, dy) + std::min(0, sy);
  s.nx = -sx;
  s.ny = -sy;
  return s;
}
inline StepPixels PixelsOfStep(const LatticePoint* p, int n, int k) {
  return PixelsOf(p[k], p[k + 1 < n ? k + 1 : 0]);
}

// Of the four pixels round point k of a path that turns there, the one
// beside neither the step into it nor the step out: the outer one of a
// convex turn, the inner one of a concave turn. False where the path runs
// straight on. Inline: it is asked at every step.
inline bool TurnPixel(const LatticePoint* p, int n, int k, int& x, int& y) {
  const LatticePoint a = p[k > 0 ? k - 1 : n - 1], o = p[k], b = p[k + 1 < n ? k + 1 : 0];
  if ((o.x - a.x) * (b.y - o.y) == (o.y - a.y) * (b.x - o.x)) return false;
  // On along the step in, back from the step out.
  const int dx = (o.x - a.x) + (o.x - b.x), dy = (o.y - a.y) + (o.y - b.y);
  x = dx > 0 ? o.x : o.x - 1;
  y = dy > 0 ? o.y : o.y - 1;
  return true;
}
