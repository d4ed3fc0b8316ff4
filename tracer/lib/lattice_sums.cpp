/*
 * Answers moment queries over runs of points on a closed path in constant time. One pass stores
 * running totals of the coordinates and their products; a query subtracts two totals and then
 * shifts the result to the centre asked for. The totals must be computed first, from a path of at
 * least one point, and queried with the same n.
 */
#include "lattice_sums.h"

void ComputeLatticeSums(const LatticePoint* p, int n, LatticeSums& s) {
  const std::size_t size = static_cast<std::size_t>(n) + 1;
  s.x.resize(size);
  s.y.resize(size);
  s.xx.resize(size);
  s.xy.resize(size);
  s.yy.resize(size);
  s.x[0] = s.y[0] = s.xx[0] = s.xy[0] = s.yy[0] = 0;
  // Taking the first point as origin keeps the products small when the path lies far from the
  // lattice origin.
  const std::int64_t x0 = p[0].x, y0 = p[0].y;
  for (int k = 0; k < n; ++k) {
    const std::int64_t x = p[k].x - x0, y = p[k].y - y0;
    s.x[k + 1] = s.x[k] + x;
    s.y[k + 1] = s.y[k] + y;
    s.xx[k + 1] = s.xx[k] + x * x;
    s.xy[k + 1] = s.xy[k] + x * y;
    s.yy[k + 1] = s.yy[k] + y * y;
  }
}

namespace {

// Sum over [i, j] of one prefix array, wrapping once past n.
inline std::uint64_t Range(const std::vector<std::int64_t>& a, int n, int i, int j) {
  if (j < n) return static_cast<std::uint64_t>(a[j + 1] - a[i]);
  // With n = 4, i = 3, j = 5 this is a[4] - a[3] + a[2]: point 3, then points 0 and 1.
  return static_cast<std::uint64_t>(a[n] - a[i] + a[j - n + 1]);
}

}  // namespace

RunMoments MomentsAbout(const LatticeSums& s, int n, int i, int j, std::int64_t ax,
                        std::int64_t ay) {
  // Unsigned arithmetic wraps, and the central sums themselves are small
  // enough to be exact, so cancellation costs nothing here.
  const std::uint64_t c = static_cast<std::uint64_t>(j - i + 1);
  const std::uint64_t x = Range(s.x, n, i, j), y = Range(s.y, n, i, j);
  const std::uint64_t xx = Range(s.xx, n, i, j), xy = Range(s.xy, n, i, j);
  const std::uint64_t yy = Range(s.yy, n, i, j);
  const std::uint64_t ux = static_cast<std::uint64_t>(ax), uy = static_cast<std::uint64_t>(ay);
  RunMoments m;
  m.count = static_cast<std::int64_t>(c);
  const std::uint64_t dx = x - c * ux, dy = y - c * uy;
  m.sx = static_cast<double>(static_cast<std::int64_t>(dx));
  m.sy = static_cast<double>(static_cast<std::int64_t>(dy));
  // Expands the sum of (x - ax)^2. For x = 0, 1, 2 about 1 it is 5 - 2 * 3 + 3 = 2. The signed
  // cast restores negative results, which sx, sy and sxy can have.
  m.sxx = static_cast<double>(static_cast<std::int64_t>(xx - 2 * ux * x + c * ux * ux));
  m.sxy = static_cast<double>(static_cast<std::int64_t>(xy - ux * y - uy * x + c * ux * uy));
  m.syy = static_cast<double>(static_cast<std::int64_t>(yy - 2 * uy * y + c * uy * uy));
  return m;
}
