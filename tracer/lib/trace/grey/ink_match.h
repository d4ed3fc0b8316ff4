// The ink an outline encloses, matched to what the greys of its pixels
// hold. The curves are fitted to edges a stroke or two wide, where a
// fraction of a pixel either way is a fifth of the glyph; left alone, that
// area changes from frame to frame as a picture moves, and the shape
// seems to breathe.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "trace/grey/beside_pixels.h"
#include "trace/grey/step_points.h"
#include "tracing.h"

// How much of the area asked for the curves are moved to give, and how far
// along their normals at most: a uniform move also carries the parts of
// the outline that were right, so it is taken only most of the way, after
// each curve and corner has been moved by its own pixels. Chosen by hand on
// the bench's moving words and fidelity cases: 0.65 while the outline moved
// only as a whole, 0.9 once each curve and corner moved by its own pixels
// first (most of a small letter's area error sat at its corners). No
// figures recorded for the share alone.
constexpr double kInkMatchShare = 0.9;
// The same for each curve and corner on its own, first: the ink beside its
// stretch of the path is counted from fewer pixels, and is cut off where it
// meets the next one's stretch. Chosen by hand on the same benches, the
// most shift at 0.3 since the outline first moved as a whole; no figures
// recorded.
constexpr double kLocalInkShare = 0.5;
constexpr double kMostInkShift = 0.3;

// Buffers one worker reuses from path to path.
struct InkScratch {
  std::vector<BesidePixel> pixels;
  std::vector<Segment> moved;
  std::vector<double> inkAt, shifts, latticeAlong, inkAlong;
  std::vector<std::int32_t> joints;
};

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
