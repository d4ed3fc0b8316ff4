// The lines fitted to two edges, run on to where they meet, often carry a
// corner past the shape into a pixel the greys say holds less ink (a
// convex corner) or less paper (a concave one) than the corner's wedge
// would put there.
#pragma once

#include <cstdint>
#include <vector>

#include "trace/grey_offsets.h"
#include "tracing.h"

// Pulls each such corner back towards the middle of its two joints, until
// its wedge holds no more of its pixel than the greys say; never further
// than kMostCornerPull. Corners with a joint close by are left alone: those
// are the cut ends of strokes, placed by the pixels' covers already.
// Segment i came from vertex origins[i] (indices into the path of n points).
void PullCornersToCovers(const StepPoints& steps, int n, const LatticePoint* p,
                         const std::vector<std::int32_t>& vertices,
                         const std::vector<std::int32_t>& origins, std::vector<Segment>& segments);
