#include "render/greymap.h"

#include <climits>
#include <cmath>

#include "render/render.h"

namespace {

int ScaledSize(int size, double scale) {
  const double s = std::floor(static_cast<double>(size) * scale + 0.5);
  if (!(s >= 1.0)) return 1;
  if (s >= static_cast<double>(INT_MAX)) return INT_MAX;
  return static_cast<int>(s);
}

}  // namespace

void GreymapSize(int width, int height, double scale, int* outWidth, int* outHeight) {
  *outWidth = ScaledSize(width, scale);
  *outHeight = ScaledSize(height, scale);
}

bool WriteGreymap(const Tracing& tracing, const GreymapOptions& options, std::FILE* out) {
  int w = 0, h = 0;
  GreymapSize(tracing.width, tracing.height, options.scale, &w, &h);
  if (std::fprintf(out, "P5\n%d %d 255\n", w, h) < 0) return false;
  RenderOptions render;
  render.scale = options.scale;
  render.gamma = options.gamma;
  render.threads = options.threads;
  const std::size_t rowBytes = static_cast<std::size_t>(w);
  return RenderGreymap(tracing, render, [&](const std::uint8_t* rows, int, int count) {
    const std::size_t n = rowBytes * static_cast<std::size_t>(count);
    return std::fwrite(rows, 1, n, out) == n;
  });
}
