// The optimal polygon of a closed lattice path: vertices on path points,
// every edge spanning a straight run, fewest edges, then least penalty.
#pragma once

#include <cstdint>
#include <vector>

#include "trace/lattice/decompose.h"
#include "trace/lattice/lattice_sums.h"

// Buffers reused from path to path.
struct PolygonScratch {
  std::vector<LatticePoint> ring;  // the path twice over
  std::vector<std::uint8_t> direction;
  std::vector<std::int32_t> segmentEnd;
  std::vector<std::int32_t> far, farWide;  // farWide: runs of the wide test alone
  std::vector<std::int32_t> reach;
  std::vector<std::int32_t> earliest;
  std::vector<double> cost;
  std::vector<std::int32_t> from;
  std::vector<std::int32_t> windowLow, windowHigh;
  std::vector<double> penalty;  // by start point and length, when several starts share edges
};

// far[i] (unwrapped, i < far[i] < i + n): the last point j such that points
// i..j form a straight run: at most three of the four step directions, never
// stepping both ways along the run's own course (which would fold it back
// on itself), and some straight line within 0.35 (maximum norm) of every
// point; or, for shallow runs (two or more whole stretches of three steps
// or more along one axis, all within one step of each other in length, and
// none at the ends longer), within 1/2; or part of such a run. Capped below
// half the path, so that no polygon has fewer than three edges.
void FindStraightRuns(const LatticePoint* p, int n, PolygonScratch& scratch);

// Penalty of the edge from point i to point j (unwrapped): its length times
// the root-mean-square distance of points i..j from it.
// 0 <= i < n, i < j < 2n.
double EdgePenalty(const LatticePoint* p, const LatticeSums& sums, int n, int i, int j);

// Vertex indices into the path in increasing order, 0 <= v < n; an edge
// i -> j needs the run i..j to be straight.
void FindOptimalPolygon(const LatticePoint* p, int n, const LatticeSums& sums,
                        PolygonScratch& scratch, std::vector<std::int32_t>& vertices);
