/*
 * Gives each step of a closed path its midpoint at full weight, in step order.
 */
#include "trace/lattice/edge_samples.h"

void MidpointSamples(const LatticePoint* p, int n, EdgeSamples& samples) {
  samples.at.resize(static_cast<std::size_t>(n));
  samples.weight.assign(static_cast<std::size_t>(n), 1.0f);
  samples.offLattice = false;
  for (int k = 0; k < n; ++k) {
    // The last step runs back to p[0].
    const LatticePoint a = p[k], b = p[k + 1 < n ? k + 1 : 0];
    samples.at[k] = Point{0.5 * (a.x + b.x), 0.5 * (a.y + b.y)};
  }
}
