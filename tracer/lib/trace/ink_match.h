// The ink an outline encloses, matched to what the greys of its pixels
// hold. The curves are fitted to edges a stroke or two wide, where a
// fraction of a pixel either way is a fifth of the glyph; left alone, that
// area changes from frame to frame as a picture moves, and the shape
// seems to breathe.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "trace/grey_offsets.h"
#include "tracing.h"

// How much of the area asked for the curves are moved to give, and how far
// along their normals at most: a uniform move also carries the parts of
// the outline that were right, so it is taken only most of the way, after
// each curve and corner has been moved by its own pixels. Chosen by hand on
// the bench's moving words and fidelity cases.
constexpr double kInkMatchShare = 0.9;
// The same for each curve and corner on its own, first: the ink beside its
// stretch of the path is counted from fewer pixels, and is cut off where it
// meets the next one's stretch. Chosen by hand on the same benches.
constexpr double kLocalInkShare = 0.5;
constexpr double kMostInkShift = 0.3;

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

// Buffers one worker reuses from path to path.
struct InkScratch {
  std::vector<BesidePixel> pixels;
  std::vector<Segment> moved;
  std::vector<double> inkAt, shifts, latticeAlong, inkAlong;
  std::vector<std::int32_t> joints;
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

// Moves each curve of an outline traced from the lattice path p[0..n) by
// its own amount along its normals, kLocalInkShare of the way to the ink
// the pixels beside its own stretch of the path hold beyond it (inkAt[k]:
// that of step k's pixels, from InkOfBesidePixels), within kMostInkShift.
// The way is reckoned as if its neighbours moved with it: a joint moves by
// the mean of its two curves' amounts. Each corner's vertex moves across
// the chord between its joints the same way, but for the cut ends of
// strokes.
// A curve's stretch runs between the path points nearest its two ends; an
// outline whose ends cannot be followed round the path stays as it is.
void MatchInkAlong(const LatticePoint* p, int n, const double* inkAt,
                   std::vector<Segment>& segments, InkScratch& scratch);

// The ink the greys put beyond the lattice path's area (negative where
// they say less): the ink of each background pixel beside the path and at
// its turns, less what each foreground one there lacks, every pixel once.
// A pixel one thick between this path and another counts for the share of
// it that is this path's side. With `inkAt` (n entries, zeroed), each
// step's share goes there as InkOfBesidePixels puts it.
double InkBeyondLattice(const LatticePoint* p, int n, const StepPoints& steps, InkScratch& scratch,
                        double* inkAt = nullptr);

// Whether the outline has a curve: only curves move to match the ink, so
// an outline of corners alone need not have it counted.
bool HasCurves(const std::vector<Segment>& segments);

// Moves every curve's controls, and the joints between two curves, along
// the outline's normals by one amount, so that the outline encloses
// kInkMatchShare of the way to the signed `ink` from what it does, within
// kMostInkShift. Corners and the joints beside them stay.
void MatchInkToGreys(double ink, std::vector<Segment>& segments, InkScratch& scratch);
// The same for several outlines moved by one amount, which together enclose
// the signed `ink`: an outer outline and its holes.
void MatchInkToGreys(double ink, std::vector<Segment>* const* outlines, std::size_t count,
                     InkScratch& scratch);
