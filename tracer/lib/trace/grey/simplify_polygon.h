// The lattice polygon made again from the step points: a straight edge
// digitised at a slant breaks into several polygon edges, and a sharp
// corner into two bends, where the lattice cannot tell a line or a corner
// from a gentle curve; the greys can.
#pragma once

#include <cstdint>
#include <vector>

#include "geom/line.h"
#include "trace/grey/step_points.h"

// A run's fitted line, kept while the step points stay as they are: steps
// [first, first + length) fitted (first wrapped), the next run kept with the
// same first step.
struct FittedRun {
  std::int32_t first, length, next;
  Line line;
};

// Buffers SimplifyGreyPolygon reuses from path to path.
struct SimplifyScratch {
  LineFitScratch line;
  // The polygon's passes fit the same runs again and again: the first
  // fitted run from each step (-1: none), and the runs.
  std::vector<std::int32_t> runFrom;
  std::vector<FittedRun> runs;
  // Per vertex: whether it was tried with the neighbours it has and stays;
  // whether its edge's line is fitted and straight.
  std::vector<std::uint8_t> settled, known;
};

// Removes each vertex whose two edges' step points lie on one line, and
// replaces each short edge whose pixels are covered as the corner its two
// neighbours' lines make would cover them by one vertex there, its steps no
// longer trusted; so too the first or last few steps of an edge, where the
// lattice took such a cut into it. `vertices` are indices into the path of n
// points, in increasing order; at least three stay. fits[t] ends as
// FitStepLine of edge t's steps.
void SimplifyGreyPolygon(StepPoints& steps, int n, const LatticePoint* p,
                         std::vector<std::int32_t>& vertices, std::vector<Line>& fits,
                         SimplifyScratch& scratch);
