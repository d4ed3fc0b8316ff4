// The pixels beside a path's steps and at its turns, with the covers the
// greys give them: what the ink an outline should enclose, and the cover
// of each pixel it crosses, are read from.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "trace/grey/step_points.h"
#include "tracing.h"

// The unit normal on the paper side of travel d (0 for no d): the ink lies
// on the right of an outline, holes included.
inline Point PaperSide(Point d) {
  const double length = std::sqrt(Dot(d, d));
  if (!(length > 1e-12)) return {0, 0};
  return {d.y / length, -d.x / length};
}

// One pixel beside a path as InkBeyondLattice counts it.
struct BesidePixel {
  std::uint64_t key;  // foreground or not, row and column: one pixel, one key
  float cover;
  float share;
  std::uint8_t normal;  // which of the four directions it was seen from; 4: a turn pixel
  std::int32_t step;    // the step that saw it
};

// The pixels beside a path and at its turns, with their covers, added to
// `pixels`; InkOfBesidePixels then counts those of one or more paths. Step
// k is told as firstStep + k.
void AddBesidePixels(const LatticePoint* p, int n, const StepPoints& steps,
                     std::vector<BesidePixel>& pixels, int firstStep = 0);

// The ink of the pixels AddBesidePixels gave beyond their paths' lattice
// area (see InkBeyondLattice), every pixel once; sorts `pixels`. With
// `inkAt`, each pixel's ink is also added there at the steps that saw it,
// shared evenly.
double InkOfBesidePixels(std::vector<BesidePixel>& pixels, double* inkAt = nullptr);

// A pixel's ink as the paths beside it should cover it: its cover, but for
// the share of a pixel one thick that lies past another path; negative
// where the greys say nothing of it.
struct PixelInk {
  std::uint64_t key;  // row, then column, as PixelKey makes it
  float ink;
};

// The key of pixel (x, y): ordered by row, then column.
inline std::uint64_t PixelKey(int x, int y) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(y)) << 32) |
         static_cast<std::uint32_t>(x);
}

// Each pixel AddBesidePixels gave, once, with its ink, in key order; sorts
// `pixels`.
void InkOfEachPixel(std::vector<BesidePixel>& pixels, std::vector<PixelInk>& inks);
