// Fits the curves of a smoothed outline to the step points the greys
// placed: with edges known to a few hundredths of a pixel, the curves should
// follow them rather than the polygon they were smoothed from.
#pragma once

#include <cstdint>
#include <vector>

#include "trace/grey/step_points.h"
#include "tracing.h"

// Buffers FitCurvesToSteps reuses from path to path.
struct StepFitScratch {
  std::vector<Point> points, jointAt, jointTangent, polyline;
  std::vector<double> tau;
};

// Moves the joints between curves onto the step points round the middle of
// their edges, turns them along the points' tangent there, and gives each
// curve the controls that fit the step points between its joints best.
// Corners, and the straight edges leading into them, stay as they are.
// `vertices` are the polygon's (indices into the path of n points),
// `segments` the outline smoothed from it.
void FitCurvesToSteps(const StepPoints& steps, int n, const std::vector<std::int32_t>& vertices,
                      std::vector<Segment>& segments, StepFitScratch& scratch);
