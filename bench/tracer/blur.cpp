#include <cmath>

#include "render/render.h"
#include "soft_pictures.h"

namespace bench {

namespace {

constexpr int kFine = 8;  // fine pixels per base pixel, each way

// Weights of the fine pixels j = -reach .. kFine + reach - 1 (counted from
// the first fine pixel of a base pixel) in that base pixel: the Gaussian
// integrated over the base pixel's width, at each fine pixel's centre.
std::vector<double> FineWeights(double sigma, int reach) {
  std::vector<double> w(static_cast<std::size_t>(kFine + 2 * reach));
  const double s = sigma * std::sqrt(2.0);
  for (int j = -reach; j < kFine + reach; ++j) {
    const double u = (j + 0.5) / kFine - 0.5;  // from the base pixel's centre
    w[static_cast<std::size_t>(j + reach)] =
        0.5 * (std::erf((u + 0.5) / s) - std::erf((u - 0.5) / s)) / kFine;
  }
  return w;
}

}  // namespace

std::vector<float> BlurredCoverage(const Tracing& shape, double sigma) {
  const int w = shape.width, h = shape.height;
  if (sigma <= 0) return RenderCoverage(shape, 1);
  const std::vector<float> fine = RenderCoverage(shape, kFine);
  const int fw = w * kFine, fh = h * kFine;
  const int reach = static_cast<int>(std::ceil(5 * sigma * kFine));
  const std::vector<double> weight = FineWeights(sigma, reach);
  // Across each fine row to base columns, then down the fine rows.
  std::vector<double> rows(static_cast<std::size_t>(fh) * w, 0.0);
  for (int r = 0; r < fh; ++r) {
    const float* in = fine.data() + static_cast<std::size_t>(r) * fw;
    double* out = rows.data() + static_cast<std::size_t>(r) * w;
    for (int x = 0; x < w; ++x) {
      double sum = 0;
      for (int j = -reach; j < kFine + reach; ++j) {
        const int i = x * kFine + j;
        if (i >= 0 && i < fw) sum += weight[static_cast<std::size_t>(j + reach)] * in[i];
      }
      out[x] = sum;
    }
  }
  std::vector<float> coverage(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double sum = 0;
      for (int j = -reach; j < kFine + reach; ++j) {
        const int r = y * kFine + j;
        if (r >= 0 && r < fh)
          sum += weight[static_cast<std::size_t>(j + reach)] *
                 rows[static_cast<std::size_t>(r) * w + x];
      }
      coverage[static_cast<std::size_t>(y) * w + x] = static_cast<float>(std::fmin(1.0, sum));
    }
  return coverage;
}

}  // namespace bench
