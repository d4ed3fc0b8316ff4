// Fits the smoothed outline to the pixel boundary it came from.
#pragma once

#include <cstdint>
#include <vector>

#include "trace/adjust.h"
#include "trace/decompose.h"
#include "trace/grey_offsets.h"
#include "trace/lattice_sums.h"
#include "trace/smooth.h"
#include "tracing.h"

// Only an edge whose both ends bend gently (curves turning by less than
// 70 degrees) and that spans this many steps or more moves: corners and
// sharp bends are drawn as the polygon has them, and the pixels near them
// follow the staircase rather than the shape. Both chosen by hand.
constexpr double kGentlestRefinedTurnCos = 0.342;  // cos 70 degrees
constexpr int kShortestRefinedEdge = 3;
// A line's move carries the outline along its edge only partly, the ends
// being shared with the neighbouring lines; moving a little further makes
// up for that in one round. Chosen by hand: 1 leaves round outlines short
// of their pixels, much more overshoots them.
constexpr double kOverRelaxation = 1.2;

// Scratch one worker reuses across paths.
struct RefineScratch {
  std::vector<double> shift;
  std::vector<std::uint8_t> marked;
};

// How far from its lattice point (half the side of a square round it) a
// corner may go to where its lines meet: the tip of a sharp corner lies
// beyond the last pixel that still holds half of it. Chosen by hand.
constexpr double kCornerReach = 1.0;
// Reading the greys, a sharper corner may reach further, up to this many
// times kCornerReach (a corner of 60 degrees or less). Chosen on the moving
// words.
constexpr double kMostReachScale = 2.0;

// Fits the smoothed outline to the pixels, in three steps:
// - each corner moves to where its lines meet, within kCornerReach (further
//   for a sharp corner, reading the greys);
// - the least-squares line of a curved run lies inside its arc, and curves
//   through the edge midpoints cut inside each bend, so round outlines come
//   out small and uneven: each edge between gentle bends moves along its
//   normal by kOverRelaxation times the mean distance, across the edge,
//   between the outline and the midpoints of the unit steps it spans (taken
//   as spread evenly along it);
// - each curve's controls move together towards its vertex (up to 4/3 of
//   the way, as far as ControlLimit allows) where the least-squares fit of
//   the steps' midpoints between its ends asks for that. Corners stay
//   corners and curves curves: alphamax has decided that.
// Moved vertices are placed again and the segments they shape smoothed
// again. `lines`, `adjusted` and `segments` come from FitEdgeLines,
// PlaceVertices and SmoothPolygon; `sums` are the path's. With `greys` (null:
// none), their step points stand for the steps' midpoints; `lattice` is the
// shape SmoothPolygon found box corners in (null: the vertices).
void RefineOutline(const LatticePoint* p, int n, const LatticeSums& sums, const StepPoints* greys,
                   const std::vector<Point>* lattice, const std::vector<std::int32_t>& vertices,
                   double alphamax, std::vector<EdgeLine>& lines, std::vector<Point>& adjusted,
                   std::vector<Segment>& segments, RefineScratch& scratch);
