// The outline held to the covers the greys give the pixels it crosses: the
// fitted curves and corners answer to the step points, which a few pixels
// at a curve's middle or a corner do not pin down.
#pragma once

#include <cstdint>
#include <vector>

#include "trace/grey/step_points.h"
#include "tracing.h"

// Scales each curve's two arms, within kMostBulgeScale, until the ink on
// the inner side of its tangent at its middle matches the cover of the
// pixel there. Segment i came from vertex origins[i] (indices into the path
// of n points).
void FitBulgesToCovers(const StepPoints& steps, int n, const LatticePoint* p,
                       const std::vector<std::int32_t>& vertices,
                       const std::vector<std::int32_t>& origins, std::vector<Segment>& segments);

// The lines fitted to two edges, run on to where they meet, often carry a
// corner past the shape into a pixel the greys say holds less ink (a
// convex corner) or less paper (a concave one) than the corner's wedge
// would put there. Pulls each such corner back towards the middle of its
// two joints, until its wedge holds no more of its pixel than the greys
// say, nor (within a tolerance) of the lattice's corner pixel inside it,
// which shows a rounded corner, as the counter of a small letter has;
// never further than kMostCornerPull. Corners with a joint close by
// are left alone: those are the cut ends of strokes, placed by the pixels'
// covers already. origins as for FitBulgesToCovers.
void PullCornersToCovers(const StepPoints& steps, int n, const LatticePoint* p,
                         const std::vector<std::int32_t>& vertices,
                         const std::vector<std::int32_t>& origins, std::vector<Segment>& segments);
