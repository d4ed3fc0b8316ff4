#include "distance.h"

#include <cmath>

namespace bench {

namespace {

struct Scratch {
  std::vector<double> line, z;
  std::vector<int> v;
};

// The lower envelope of parabolas (Felzenszwalb and Huttenlocher): squared
// distances along one line of `n` values `stride` apart, from the squared
// distances across it, in place. Every value is finite.
void Envelope(double* f, int n, std::size_t stride, Scratch& s) {
  s.line.resize(static_cast<std::size_t>(n));
  s.v.resize(static_cast<std::size_t>(n));
  s.z.resize(static_cast<std::size_t>(n) + 1);
  for (int i = 0; i < n; ++i) s.line[i] = f[i * stride];
  auto meet = [&](int q, int p) {
    return ((s.line[q] + double(q) * q) - (s.line[p] + double(p) * p)) / (2.0 * (q - p));
  };
  int k = 0;
  s.v[0] = 0;
  s.z[0] = -1e300;
  s.z[1] = 1e300;
  for (int q = 1; q < n; ++q) {
    double at = meet(q, s.v[k]);
    while (at <= s.z[k]) at = meet(q, s.v[--k]);
    ++k;
    s.v[k] = q;
    s.z[k] = at;
    s.z[k + 1] = 1e300;
  }
  k = 0;
  for (int q = 0; q < n; ++q) {
    while (s.z[k + 1] < q) ++k;
    const int p = s.v[k];
    f[q * stride] = double(q - p) * (q - p) + s.line[p];
  }
}

}  // namespace

std::vector<double> DistanceToMask(const std::vector<std::uint8_t>& mask, int width, int height) {
  const double far = 4.0 * (double(width) + height) * (double(width) + height);
  std::vector<double> d(mask.size());
  for (std::size_t i = 0; i < mask.size(); ++i) d[i] = mask[i] ? 0 : far;
  Scratch scratch;
  for (int x = 0; x < width; ++x)
    Envelope(d.data() + x, height, static_cast<std::size_t>(width), scratch);
  for (int y = 0; y < height; ++y)
    Envelope(d.data() + static_cast<std::size_t>(y) * width, width, 1, scratch);
  for (double& e : d) e = std::sqrt(e);
  return d;
}

}  // namespace bench
