// The whole trace on small pictures, by the greys or the bitmap alone: four
// bytes of options, then the image.
// The greymap must have the announced size and the SVG must be complete, and
// pixels far from every edge of the bitmap traced (the thresholded picture;
// by the greys, as they make it: see GreyTracedBitmap) must come out solid.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "greymap_size.h"
#include "read/image.h"
#include "render/greymap.h"
#include "render/render.h"
#include "render/svg.h"
#include "solid_pixels.h"
#include "trace/trace.h"

namespace {

// The loosest joining the solid pixels are checked at. A join moves into or
// out of the shape only points within its tolerance of the unjoined
// outline, which keeps a pixel or more from every solid pixel; a looser one
// may reach them by design (at 3, some pictures' joined curves do).
constexpr double kSolidJoinTolerance = 1.0;

std::string Render(bool greymap, const Tracing& t, double scale) {
  char* buffer = nullptr;
  std::size_t length = 0;
  std::FILE* f = open_memstream(&buffer, &length);
  if (!f) std::abort();
  // Writing to memory cannot fail: a Failure escaping here is a fault.
  if (greymap) {
    GreymapOptions g;
    g.scale = scale;
    WriteGreymap(t, g, f);
  } else {
    WriteSvg(t, scale, f);
  }
  std::fclose(f);
  std::string out(buffer, length);
  std::free(buffer);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  ReadOptions read;
  read.maxPixels = 64 * 64;
  read.invert = data[3] & 0x80;
  read.keepLuma = data[3] & 0x40;
  read.blacklevel = 0.2 + 0.6 * ((data[3] >> 1) & 15) / 15.0;
  const double scale = 0.01 + (data[0] / 255.0) * 9.99 * (data[0] & 1 ? 1 : 0.3);
  read.greymapScale = scale;
  TraceOptions trace;
  trace.turdsize = data[1] & 7;
  trace.turnPolicy = static_cast<TurnPolicy>((data[1] >> 3) % 6);
  trace.alphamax = (data[2] & 15) / 7.5;
  trace.opttolerance = (data[2] >> 4) / 5.0;
  InputBytes source = InputBytes::FromMemory(data + 4, size - 4);
  Picture picture;
  try {
    picture = ReadImage(source, read);
  } catch (const Failure&) {
    return 0;
  }
  const int w = picture.bitmap.width, h = picture.bitmap.height;
  if (w > 64 * 64 || w * h > 64 * 64) std::abort();
  const Bitmap input = picture.bitmap;
  GreyLevels levels{picture.luma.data(), w, h, picture.lumaThreshold, picture.inverted};
  const GreyLevels* greys = read.keepLuma ? &levels : nullptr;
  const Bitmap traced = greys ? GreyTracedBitmap(input, levels, 1) : input;
  const Tracing t = TraceBitmap(std::move(picture.bitmap), trace, 1 + (data[3] & 1), greys);

  // Far from every edge the trace must be solid while corners stay corners
  // (alphamax up to 1) and joined curves stay near their runs; rounder
  // corners and looser joins may reach further by design, so those
  // pictures are traced again within that range.
  TraceOptions solid = trace;
  solid.alphamax = std::min(trace.alphamax, 1.0);
  solid.opttolerance = std::min(trace.opttolerance, kSolidJoinTolerance);
  const bool same = solid.alphamax == trace.alphamax && solid.opttolerance == trace.opttolerance;
  const std::vector<float> coverage =
      same ? RenderCoverage(t, 1.0) : RenderCoverage(TraceBitmap(input, solid, 1, greys), 1.0);
  for (const solid_test::UnsolidPixel& q : solid_test::FindUnsolidPixels(traced, coverage)) {
    std::fprintf(stderr, "pixel %d,%d of %dx%d: coverage %g (alphamax %g, opttolerance %g)\n", q.x,
                 q.y, w, h, q.coverage, solid.alphamax, solid.opttolerance);
    std::abort();
  }

  const std::string pgm = Render(true, t, scale);
  int gw = 0, gh = 0;
  GreymapSize(w, h, scale, &gw, &gh);
  const std::string head = "P5\n" + std::to_string(gw) + " " + std::to_string(gh) + " 255\n";
  if (pgm.size() != head.size() + static_cast<std::size_t>(gw) * gh ||
      pgm.compare(0, head.size(), head) != 0)
    std::abort();
  const std::string svg = Render(false, t, scale);
  if (svg.size() < 7 || svg.compare(svg.size() - 7, 7, "</svg>\n") != 0) std::abort();
  return 0;
}
