// The points along a lattice path's steps that the fitting stages fit the
// outline to, one a step, and how far each is trusted.
#pragma once

#include <vector>

#include "trace/lattice/decompose.h"
#include "tracing.h"

// For the lattice alone, each step's own midpoint, all trusted. Reading the
// greys, the point where the picture's edge crosses the step, trusted or
// not (see the grey step points); `offLattice` then says that the samples
// place the edge to a fraction of a pixel, so that the lines through them
// may carry sharp corners further than the lattice's own.
struct EdgeSamples {
  std::vector<Point> at;
  std::vector<float> weight;  // 0 or 1
  bool offLattice = false;
};

// The midpoints of the steps of the closed path p[0..n), all trusted.
void MidpointSamples(const LatticePoint* p, int n, EdgeSamples& samples);
