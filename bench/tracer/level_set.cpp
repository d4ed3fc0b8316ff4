#include "level_set.h"

#include <algorithm>
#include <cmath>

namespace bench {

namespace {

constexpr int kSamples = 4;  // per output pixel, each way

// Keys' cubic convolution kernel with a = -0.5.
double Keys(double t) {
  constexpr double a = -0.5;
  t = std::fabs(t);
  if (t < 1) return ((a + 2) * t - (a + 3)) * t * t + 1;
  if (t < 2) return ((a * t - 5 * a) * t + 8 * a) * t - 4 * a;
  return 0;
}

// For each of `count` samples spread evenly over `size` pixels: the first
// of the four pixels it reads (edges repeated) and their weights. Pixel
// values sit at pixel centres.
struct Taps {
  std::vector<int> index;      // 4 per sample, clamped to the picture
  std::vector<double> weight;  // 4 per sample
};

Taps MakeTaps(int size, int count) {
  Taps taps;
  taps.index.resize(4 * static_cast<std::size_t>(count));
  taps.weight.resize(taps.index.size());
  for (int s = 0; s < count; ++s) {
    const double u = (s + 0.5) * size / count - 0.5;
    const int i0 = static_cast<int>(std::floor(u));
    const double t = u - i0;
    for (int j = 0; j < 4; ++j) {
      taps.index[4 * s + j] = std::clamp(i0 - 1 + j, 0, size - 1);
      taps.weight[4 * s + j] = Keys(t + 1 - j);
    }
  }
  return taps;
}

}  // namespace

GreyFrame LevelSetBaseline(const GreyFrame& input, int scale) {
  const int w = input.width, h = input.height;
  const int outW = w * scale, outH = h * scale;
  const int sw = outW * kSamples, sh = outH * kSamples;
  const Taps across = MakeTaps(w, sw), down = MakeTaps(h, sh);
  // Rows interpolated across first, then each sample row down from them.
  std::vector<double> rows(static_cast<std::size_t>(h) * sw);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* grey = input.grey.data() + static_cast<std::size_t>(y) * w;
    double* row = rows.data() + static_cast<std::size_t>(y) * sw;
    for (int s = 0; s < sw; ++s) {
      double v = 0;
      for (int j = 0; j < 4; ++j)
        v += across.weight[4 * s + j] * (1.0 - grey[across.index[4 * s + j]] / 255.0);
      row[s] = v;
    }
  }
  std::vector<int> inside(static_cast<std::size_t>(outW) * outH, 0);
  for (int t = 0; t < sh; ++t) {
    int* counts = inside.data() + static_cast<std::size_t>(t / kSamples) * outW;
    const double* r[4];
    for (int j = 0; j < 4; ++j)
      r[j] = rows.data() + static_cast<std::size_t>(down.index[4 * t + j]) * sw;
    for (int s = 0; s < sw; ++s) {
      double v = 0;
      for (int j = 0; j < 4; ++j) v += down.weight[4 * t + j] * r[j][s];
      counts[s / kSamples] += v >= 0.5;
    }
  }
  GreyFrame out;
  out.width = outW;
  out.height = outH;
  out.grey.resize(inside.size());
  constexpr double kPerPixel = kSamples * kSamples;
  for (std::size_t i = 0; i < inside.size(); ++i)
    out.grey[i] = static_cast<std::uint8_t>(std::lround(255.0 * (1.0 - inside[i] / kPerPixel)));
  return out;
}

}  // namespace bench
