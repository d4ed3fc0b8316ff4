/*
 * Accumulates five running sums over two laps, so a run past the last point needs no split.
 */
#include "trace/lattice/lattice_sums.h"

void ComputeLatticeSums(const LatticePoint* p, int n, LatticeSums& s) {
  const std::size_t size = 2 * static_cast<std::size_t>(n) + 1;
  s.x.resize(size);
  s.y.resize(size);
  s.xx.resize(size);
  s.xy.resize(size);
  s.yy.resize(size);
  s.x[0] = s.y[0] = s.xx[0] = s.xy[0] = s.yy[0] = 0;
  // p[0] is read before the loop, so the path must not be empty.
  const std::int64_t x0 = p[0].x, y0 = p[0].y;
  for (int k = 0; k < 2 * n; ++k) {
    const LatticePoint& q = p[k < n ? k : k - n];
    const std::int64_t x = q.x - x0, y = q.y - y0;
    s.x[k + 1] = s.x[k] + x;
    s.y[k + 1] = s.y[k] + y;
    s.xx[k + 1] = s.xx[k] + x * x;
    s.xy[k + 1] = s.xy[k] + x * y;
    s.yy[k + 1] = s.yy[k] + y * y;
  }
}
