// Moves polygon vertices off the lattice onto the best fit of their edges.
#pragma once

#include <cstdint>
#include <vector>

#include "trace/decompose.h"
#include "trace/grey_offsets.h"
#include "trace/lattice_sums.h"
#include "tracing.h"

// A line n.x = d with unit normal n, in coordinates relative to the path's
// first point.
struct EdgeLine {
  double nx = 0, ny = 0, d = 0;
};

// The least-squares line of each polygon edge, through the points it spans;
// with `greys` (null: none), through the step points of the steps it spans,
// as far as each is trusted. `fits`, when given with `greys`, holds
// FitStepLine of each edge's steps already.
void FitEdgeLines(const LatticePoint* p, int n, const LatticeSums& sums, const StepPoints* greys,
                  const std::vector<std::int32_t>& vertices, std::vector<EdgeLine>& lines,
                  const std::vector<Line>* fits = nullptr);

// Each vertex at the point nearest to both of its edges' lines in the
// least-squares sense, kept within the unit square centred on its lattice
// point (PlaceVertex: vertex t alone, within the square of half-size
// `half`).
Point PlaceVertex(const LatticePoint* p, const std::vector<std::int32_t>& vertices,
                  const std::vector<EdgeLine>& lines, int t, double half = 0.5);
void PlaceVertices(const LatticePoint* p, const std::vector<std::int32_t>& vertices,
                   const std::vector<EdgeLine>& lines, std::vector<Point>& adjusted);
