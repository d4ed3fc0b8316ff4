// Corners the greys show rounded: the lattice, the lines' turn and a box's
// right angles make a corner of every sharp bend, but a corner rounded by a
// pixel or more leaves its tip's pixels short of the ink (or, turning the
// other way, the paper) its two lines' wedge would put there.
#pragma once

#include <cstdint>
#include <vector>

#include "trace/grey/step_points.h"
#include "tracing.h"

// Buffers RoundCornersToCovers reuses from path to path.
struct RoundScratch {
  struct Pixel {
    int x, y;
    double room;  // of the corner's wedge: the ink, or the paper where it turns away
  };
  std::vector<Pixel> pixels;
  std::vector<Segment> segments;
  std::vector<std::int32_t> origins;
};

// A corner rounded by less than this stays sharp: the greys tell a radius
// of 1 px from a sharp corner, and 1/2 px about half the time from either.
// Chosen on the grey bench's tuned rounded shapes: the radius the missing
// ink gave lay within 0.4-0.6 for 299 of the 400 corners of 1/2 px tested,
// within 0.8-1.2 for 267 of the 349 of 1 px.
constexpr double kRoundestSharpCorner = 0.7;
// A corner whose joint is closer than this to its vertex stays as it is:
// the cut ends of strokes, and the corners of shapes two or three pixels
// across, where a leaning line's misfit passes for a rounding. Chosen on
// the grey bench: at 0.75 the fidelity cases' rectangles went from 0.028 to
// 0.031 (k = 4), their narrow ends' corners rounded.
constexpr double kShortestRoundedArm = 1.5;

// Replaces each corner whose pixels near its vertex are covered as the
// corner rounded by a circular arc of kRoundestSharpCorner or more would
// cover them, and closer than as the sharp corner would, by that arc,
// tangent to both its lines, between straight pieces from its joints: the
// ink (or paper) its wedge lacks in those pixels gives the radius. Corners
// with a joint closer than kShortestRoundedArm stay. Segment i came from
// vertex origins[i] (indices into the path of n points); the pieces of a
// rounded corner keep its origin.
void RoundCornersToCovers(const StepPoints& steps, int n, const LatticePoint* p,
                          const std::vector<std::int32_t>& vertices,
                          std::vector<std::int32_t>& origins, std::vector<Segment>& segments,
                          RoundScratch& scratch);
