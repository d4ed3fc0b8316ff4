// Moves polygon vertices off the lattice onto the best fit of their edges.
#pragma once

#include <cstdint>
#include <vector>

#include "geom/line.h"
#include "trace/lattice/decompose.h"
#include "trace/lattice/edge_samples.h"
#include "trace/lattice/lattice_sums.h"
#include "tracing.h"

// A line n.x = d with unit normal n, in coordinates relative to the path's
// first point.
struct EdgeLine {
  double nx = 0, ny = 0, d = 0;
};

// A path's polygon as the fitting stages shape it. Vertex t is path point
// vertices[t] (increasing, 0 <= vertices[t] < n), at lattice[t] on the
// lattice, placed at placed[t]; edge t runs from vertex t to vertex t + 1,
// along lines[t].
struct PathPolygon {
  std::vector<std::int32_t> vertices;
  std::vector<Point> lattice;
  std::vector<EdgeLine> lines;
  std::vector<Point> placed;
};

// The vertices' lattice points, from their indices.
void LatticeVertices(const LatticePoint* p, PathPolygon& polygon);

// The points box corners are told by (see SmoothPolygon): the placed
// vertices for the lattice alone; their lattice points where the samples
// lie off the lattice, since vertices placed by them leave its lines.
inline const std::vector<Point>& BoxShape(const EdgeSamples& samples, const PathPolygon& polygon) {
  return samples.offLattice ? polygon.lattice : polygon.placed;
}

// The least-squares line of each polygon edge, through the lattice points
// it spans.
void FitEdgeLines(const LatticePoint* p, int n, const LatticeSums& sums, PathPolygon& polygon);

// Each edge's line from lines fitted to its samples elsewhere, fits[t] for
// edge t; where a fit is not ok (too few samples), the line along the
// lattice chord of the edge through its first sample.
void EdgeLinesOfFits(const LatticePoint* p, int n, const EdgeSamples& samples,
                     const std::vector<Line>& fits, PathPolygon& polygon);

// Each vertex at the point nearest to both of its edges' lines in the
// least-squares sense, kept within the unit square centred on its lattice
// point (PlaceVertex: vertex t alone, within the square of half-size
// `half`).
Point PlaceVertex(const LatticePoint* p, const PathPolygon& polygon, int t, double half = 0.5);
void PlaceVertices(const LatticePoint* p, PathPolygon& polygon);
