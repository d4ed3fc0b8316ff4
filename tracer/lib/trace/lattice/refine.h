// Fits the smoothed outline to the pixel boundary it came from.
#pragma once

#include <cstdint>
#include <vector>

#include "trace/lattice/adjust.h"
#include "trace/lattice/decompose.h"
#include "trace/lattice/edge_samples.h"
#include "trace/lattice/smooth.h"
#include "tracing.h"

// Only an edge whose both ends bend gently (curves turning by less than
// 70 degrees) and that spans this many steps or more moves: corners and
// sharp bends are drawn as the polygon has them, and the pixels near them
// follow the staircase rather than the shape. Both chosen by hand; no
// record of the cases.
constexpr double kGentlestRefinedTurnCos = 0.342;  // cos 70 degrees
constexpr int kShortestRefinedEdge = 3;
// A line's move carries the outline along its edge only partly, the ends
// being shared with the neighbouring lines; moving a little further makes
// up for that in one round. Chosen by hand on round outlines: 1 leaves
// them short of their pixels, much more overshoots them; no figures
// recorded.
constexpr double kOverRelaxation = 1.2;

// Scratch one worker reuses across paths.
struct RefineScratch {
  std::vector<double> shift;
  std::vector<std::uint8_t> marked;
};

// How far from its lattice point (half the side of a square round it) a
// corner may go to where its lines meet: the tip of a sharp corner lies
// beyond the last pixel that still holds half of it. Chosen by hand; no
// record of the cases.
constexpr double kCornerReach = 1.0;
// Where the samples lie off the lattice, a sharper corner may reach
// further, up to this many times kCornerReach (a corner of 60 degrees or
// less). Chosen on the moving words, where the tip of an A's counter fell
// short in the frames in which its last pixel went to the ink: with it the
// grey bench's 14 px/em word's jitter went from 0.0288 to 0.0275 px and its
// glyphs 24/40 px/em from 0.642/0.435 to 0.629/0.422 (16 px/em from 0.835
// to 0.843).
constexpr double kMostReachScale = 2.0;

// Fits the smoothed outline to its samples, in three steps:
// - each corner moves to where its lines meet, within kCornerReach (further
//   for a sharp corner, when the samples lie off the lattice);
// - the least-squares line of a curved run lies inside its arc, and curves
//   through the edge midpoints cut inside each bend, so round outlines come
//   out small and uneven: each edge between gentle bends moves along its
//   normal by kOverRelaxation times the mean distance, across the edge,
//   between the outline and the samples of the unit steps it spans (taken
//   as spread evenly along it);
// - each curve's controls move together towards its vertex (up to 4/3 of
//   the way, as far as ControlLimit allows) where the least-squares fit of
//   the samples between its ends asks for that. Corners stay corners and
//   curves curves: alphamax has decided that.
// Moved vertices are placed again and the segments they shape smoothed
// again. `polygon`'s lines and placed vertices come from the edge lines and
// PlaceVertices, `segments` from SmoothPolygon.
void RefineOutline(const LatticePoint* p, int n, const EdgeSamples& samples, double alphamax,
                   PathPolygon& polygon, std::vector<Segment>& segments, RefineScratch& scratch);
