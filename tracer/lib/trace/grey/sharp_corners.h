// Sharp corners told by the greys: where the lattice polygon bends gently
// through a few pixels, the step points can show two straight edges
// meeting at a point.
#pragma once

#include <cstdint>
#include <vector>

#include "geom/line.h"
#include "trace/grey/step_points.h"
#include "tracing.h"

// Buffers MarkSharpCorners reuses from path to path.
struct CornerScratch {
  std::vector<Point> points;
  std::vector<double> tau;
};

// Turns into corners the curves whose step points keep to their two edges'
// lines right up to the vertex, where the lines turn 30 degrees or more and
// the polygon 15; unless alphamax asks for no corners at all. The corner is
// where the lines meet, within kCornerReach of its lattice point. fits[t]:
// FitStepLine of edge t's steps.
void MarkSharpCorners(const StepPoints& steps, int n, const LatticePoint* p,
                      const std::vector<std::int32_t>& vertices, const std::vector<Line>& fits,
                      double alphamax, std::vector<Segment>& segments, CornerScratch& scratch);
