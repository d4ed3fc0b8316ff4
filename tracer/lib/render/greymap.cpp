#include "render/greymap.h"

#include "greymap_size.h"
#include "render/render.h"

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
