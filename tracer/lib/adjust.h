// Moves polygon vertices off the lattice onto the best fit of their edges.
#pragma once

#include <cstdint>
#include <vector>

#include "decompose.h"
#include "lattice_sums.h"
#include "tracing.h"

// One least-squares line per edge (through the points the edge spans); each
// vertex goes to the point nearest to both of its lines in the least-squares
// sense, kept within the unit square centred on its lattice point.
void AdjustVertices(const LatticePoint* p, int n, const LatticeSums& sums,
                    const std::vector<std::int32_t>& vertices, std::vector<Point>& adjusted);
