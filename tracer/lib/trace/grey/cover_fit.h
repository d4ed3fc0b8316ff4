// The finished outline held to the cover the greys give each pixel beside
// its path. The stages before answer to step points, to a curve's middle
// pixel and to ink summed along stretches; between those, a curve's shape
// within its pixels is left free, and the covers pin it down.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "trace/grey/ink_match.h"
#include "tracing.h"

// One piece of the outline within one pixel, as the fit reads it.
struct CoverPiece {
  std::uint64_t key;  // the pixel's, as PixelKey makes it
  float dy;           // how far down the piece runs
  float right;        // dy times the pixel's width right of the piece's middle
  float length;
  float t;            // the middle's parameter on the segment (per line of a corner)
  Point paper;        // unit normal towards the paper
  std::int32_t cell;  // the pixel's place among those the pieces cross
  std::uint8_t line;  // of a corner: 0 into the vertex, 1 out of it
  // How much the piece's pixel's ink grows as each of its segment's points
  // moves: the start joint, the end joint, the two arms or the vertex's x
  // and y, then the turn of the tangent at the start and at the end.
  float slope[6];
};

// Pieces in a row within one pixel: pieces [first, first + count).
struct PixelVisit {
  std::uint64_t key;
  std::uint32_t first, count;
  double right, down;  // the pieces' sums
};

// Buffers one worker reuses from path to path.
struct CoverScratch {
  std::vector<PixelInk> inks;
  std::vector<CoverPiece> pieces;
  std::vector<std::int32_t> firstPiece;  // segment t's pieces: [firstPiece[t], firstPiece[t + 1])
  std::vector<PixelVisit> visits;
  std::vector<double> residual;
  std::vector<std::uint8_t> known;
  std::vector<Point> directions;
  std::vector<Point> turnNext;  // how the next curve's first control moves as joint t turns
  std::vector<double> moved;
  // Point k's pixels and its slope in each: reach[reachStart[k] .. reachStart[k + 1]).
  std::vector<std::pair<std::int32_t, float>> reach;
  std::vector<std::int32_t> reachStart;
  std::vector<Segment> before;
};

// Moves each joint along its normal, turns the tangent at each joint
// between two curves, and moves each curve's arms along their tangents and
// each corner's vertex, to bring the ink the outline puts in the pixels
// beside its path to what their greys say: a few rounds of least squares,
// each point in turn, the pixels' ink taken as linear in the moves within a
// round. `pixels`: those AddBesidePixels gave for the
// path (sorted here). `sign`: the outline's, negative for a hole; its ink
// lies on the right, holes included.
void FitToPixelCovers(std::vector<BesidePixel>& pixels, int sign, std::vector<Segment>& segments,
                      CoverScratch& scratch);
