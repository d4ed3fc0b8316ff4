/*
 * Writes the PGM header, then each band of rows as the renderer finishes it, so the whole raster
 * is never held here. The header's size comes from the same GreymapSize call that the renderer
 * makes.
 */
#include "render/greymap.h"

#include <string>

#include "file.h"
#include "greymap_size.h"
#include "render/render.h"

void WriteGreymap(const Tracing& tracing, const GreymapOptions& options, std::FILE* out) {
  int w = 0, h = 0;
  GreymapSize(tracing.width, tracing.height, options.scale, &w, &h);
  const std::string header = "P5\n" + std::to_string(w) + " " + std::to_string(h) + " 255\n";
  WriteBytes(out, header.data(), header.size());
  RenderOptions render;
  render.scale = options.scale;
  render.gamma = options.gamma;
  render.threads = options.threads;
  const std::size_t rowBytes = static_cast<std::size_t>(w);
  RenderGreymap(tracing, render, [&](const std::uint8_t* rows, int, int count) {
    WriteBytes(out, rows, rowBytes * static_cast<std::size_t>(count));
    return true;
  });
}
