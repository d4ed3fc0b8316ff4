// How faithfully tracing a low-resolution binary picture recovers the vector
// shape it came from, against plain nearest-neighbour upscaling. Each shape
// is drawn from its outline as a binary bitmap (exact coverage thresholded
// at one half) and as an exact-coverage picture k times larger; the bitmap
// is traced and rendered at scale k, gamma 1, and both results are compared
// with the large picture.
//
// A binary picture holds no sub-pixel position for an edge along a pixel row
// or column, so no tracer can place those better than upscaling does. The
// "bound" columns score a picture that is exact everywhere except on the
// pixels beside axis-aligned boundary runs of three or more steps, where it
// is the upscaled one: what a tracer perfect elsewhere would reach.
//
// The gain from here comes from the greys (tracer_grey_bench); this table is
// the floor binary input must not fall below.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bitmap.h"
#include "cases.h"
#include "grey_pictures.h"
#include "last_stop.h"
#include "render/render.h"
#include "trace/trace.h"

namespace {

struct Scores {
  double pixels = 0;
  double error = 0, baseError = 0;
  double inter = 0, uni = 0, baseInter = 0, baseUni = 0;
  double shifted[2][3] = {};  // [axis][shift + 1]
  double shiftedPixels = 0;
  double area = 0, baseArea = 0, truthArea = 0;  // covered output pixels
  double boundError = 0, boundInter = 0, boundUni = 0;
};

// The pixels on either side of each axis-aligned boundary run of three or
// more unit steps.
std::vector<std::uint8_t> AxisRunPixels(const Bitmap& b) {
  const int w = b.width, h = b.height;
  std::vector<std::uint8_t> zone(static_cast<std::size_t>(w) * h, 0);
  auto on = [&](int x, int y) { return x >= 0 && y >= 0 && x < w && y < h && GetPixel(b, x, y); };
  auto mark = [&](int x, int y) {
    if (x >= 0 && y >= 0 && x < w && y < h) zone[static_cast<std::size_t>(y) * w + x] = 1;
  };
  for (int y = 0; y <= h; ++y)
    for (int x = 0; x < w; ++x) {
      // The edge above pixel (x, y), with foreground on the same side.
      auto edge = [&](int u) { return on(u, y) != on(u, y - 1) && on(u, y) == on(x, y); };
      if (edge(x - 1) && edge(x) && edge(x + 1)) mark(x, y), mark(x, y - 1);
    }
  for (int x = 0; x <= w; ++x)
    for (int y = 0; y < h; ++y) {
      auto edge = [&](int v) { return on(x, v) != on(x - 1, v) && on(x, v) == on(x, y); };
      if (edge(y - 1) && edge(y) && edge(y + 1)) mark(x, y), mark(x - 1, y);
    }
  return zone;
}

void Score(const Tracing& shape, int k, Scores& s) {
  const int w = shape.width, h = shape.height;
  const std::vector<float> low = RenderCoverage(shape, 1);
  Bitmap bitmap = MakeBitmap(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (low[y * w + x] >= 0.5f) SetPixel(bitmap, x, y, true);
  const Bitmap original = bitmap;
  const Tracing traced = TraceBitmap(std::move(bitmap), TraceOptions{}, 1);

  const int W = w * k, H = h * k;
  const std::vector<float> truth = RenderCoverage(shape, k);
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(W) * H);
  RenderOptions ro;
  ro.scale = k;
  ro.gamma = 1;
  RenderGreymap(traced, ro, [&](const std::uint8_t* rows, int, int count) {
    out.insert(out.end(), rows, rows + static_cast<std::size_t>(W) * count);
    return true;
  });

  auto truthGrey = [&](int x, int y) { return 255.0 * (1.0 - truth[y * W + x]); };
  const std::vector<std::uint8_t> axisRuns = AxisRunPixels(original);
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      const double t = truthGrey(x, y);
      const double g = out[y * W + x];
      const double b = GetPixel(original, x / k, y / k) ? 0 : 255;
      s.area += 1 - g / 255.0;
      s.baseArea += 1 - b / 255.0;
      s.truthArea += truth[y * W + x];
      s.error += std::fabs(g - t);
      s.baseError += std::fabs(b - t);
      const bool ft = t < 127.5, fg = g < 127.5, fb = b < 127.5;
      s.inter += ft && fg;
      s.uni += ft || fg;
      s.baseInter += ft && fb;
      s.baseUni += ft || fb;
      const double bound = axisRuns[static_cast<std::size_t>(y / k) * w + x / k] ? b : t;
      const bool fbound = bound < 127.5;
      s.boundError += std::fabs(bound - t);
      s.boundInter += ft && fbound;
      s.boundUni += ft || fbound;
    }
  }
  s.pixels += static_cast<double>(W) * H;
  for (int y = 1; y < H - 1; ++y) {
    for (int x = 1; x < W - 1; ++x) {
      const double t = truthGrey(x, y);
      for (int d = -1; d <= 1; ++d) {
        s.shifted[0][d + 1] += std::fabs(out[y * W + x + d] - t);
        s.shifted[1][d + 1] += std::fabs(out[(y + d) * W + x] - t);
      }
    }
  }
  s.shiftedPixels += static_cast<double>(W - 2) * (H - 2);
}

// Pixels deep inside the input's ink or paper that the tracing, rendered at
// scale 1, does not leave solid.
long InteriorBreaks(const Tracing& shape) {
  const int w = shape.width, h = shape.height;
  const bench::GreyFrame binary = bench::BinaryPicture(RenderCoverage(shape, 1), w, h);
  Bitmap bitmap = MakeBitmap(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (binary.grey[static_cast<std::size_t>(y) * w + x] == 0) SetPixel(bitmap, x, y, true);
  const Tracing traced = TraceBitmap(std::move(bitmap), TraceOptions{}, 1);
  bench::GreyFrame out;
  out.width = w;
  out.height = h;
  RenderGreymap(traced, RenderOptions{}, [&](const std::uint8_t* rows, int, int count) {
    out.grey.insert(out.grey.end(), rows, rows + static_cast<std::size_t>(w) * count);
    return true;
  });
  return bench::InteriorBreaks(binary, out);
}

void PrintInteriors(const std::vector<bench::Group>& groups) {
  std::printf(
      "\nSolid interiors: rendered at scale 1, every pixel whose 5 x 5 neighbourhood in the\n"
      "binary input is all ink (all paper; the outside is paper) must come out 0 (255).\n"
      "Cases and pixels that break it (the grey tracing's: tracer_grey_bench --invariant):\n");
  int brokenGroups = 0;
  for (const bench::Group& g : groups) {
    int cases = 0;
    long pixels = 0;
    for (const Tracing& t : g.shapes) {
      const long breaks = InteriorBreaks(t);
      cases += breaks > 0;
      pixels += breaks;
    }
    brokenGroups += cases > 0;
    std::printf("%-22s %4d/%zu cases, %ld pixels %s\n", g.name.c_str(), cases, g.shapes.size(),
                pixels, cases == 0 ? "" : "FAIL");
  }
  std::printf("groups with broken interiors: %d\n", brokenGroups);
}

}  // namespace

int main() {
  const std::vector<bench::Group> groups = bench::FidelityGroups();
  std::printf(
      "Fidelity of binary input: traced (t) against nearest-neighbour upscaling (nn); grey\n"
      "error is the mean absolute difference from the exact picture in grey levels, IoU of\n"
      "the pictures thresholded at one half; ratio = err(t) / err(nn).\n"
      "Target: ratio <= last + 0.01, last being the last stop's ratio (k = 4 as printed\n"
      "then, k = 8 from main at 19241b6): binary input must not regress.\n"
      "Shift columns: err(t) with the output moved -1/0/+1 pixels.\n"
      "Area: covered area of the traced and of the upscaled picture against the exact one.\n"
      "Bound, for information: ratio and gain of a picture exact but beside axis-aligned\n"
      "runs of 3+ steps, where it is the upscaled one: what a binary picture holds.\n\n");
  std::printf("%-22s %2s %5s %7s %7s %6s %6s %-4s %7s %7s %7s %-15s %-23s %-23s %s\n", "group", "k",
              "shapes", "err t", "err nn", "ratio", "last", "ok", "IoU t", "IoU nn", "gain",
              "bound ratio/gain", "shift x -1/0/+1", "shift y -1/0/+1", "area t / nn");
  int regressed = 0, misaligned = 0;
  for (int k : {4, 8}) {
    for (const bench::Group& g : groups) {
      Scores s;
      for (const Tracing& t : g.shapes) Score(t, k, s);
      const double err = s.error / s.pixels, base = s.baseError / s.pixels;
      const double iou = s.inter / s.uni, baseIou = s.baseInter / s.baseUni;
      const double last = bench::LastStop(g.name, k);
      const bool within = last < 0 || err / base <= last + bench::kLastStopSlack;
      char lastText[16] = "-";
      if (last >= 0) std::snprintf(lastText, sizeof lastText, "%.3f", last);
      const double boundRatio = s.boundError / s.baseError;
      const double boundGain = s.boundInter / s.boundUni - baseIou;
      double sx[3], sy[3];
      for (int d = 0; d < 3; ++d) {
        sx[d] = s.shifted[0][d] / s.shiftedPixels;
        sy[d] = s.shifted[1][d] / s.shiftedPixels;
      }
      const bool aligned = sx[1] < sx[0] && sx[1] < sx[2] && sy[1] < sy[0] && sy[1] < sy[2];
      regressed += !within;
      misaligned += !aligned;
      std::printf(
          "%-22s %2d %5zu %7.3f %7.3f %6.3f %6s %-4s %7.4f %7.4f %+7.4f %5.3f/%+7.4f   "
          "%6.3f/%6.3f/%6.3f %s "
          "%6.3f/%6.3f/%6.3f %s %+6.2f%% / %+6.2f%%\n",
          g.name.c_str(), k, g.shapes.size(), err, base, err / base, lastText,
          within ? "yes" : "NO", iou, baseIou, iou - baseIou, boundRatio, boundGain, sx[0], sx[1],
          sx[2], aligned ? " " : "!", sy[0], sy[1], sy[2], aligned ? " " : "!",
          100 * (s.area / s.truthArea - 1), 100 * (s.baseArea / s.truthArea - 1));
    }
  }
  std::printf(
      "\ngroups above the last stop's ratio + 0.01: %d; groups not best aligned at shift 0: "
      "%d\n",
      regressed, misaligned);
  PrintInteriors(groups);
  return 0;
}
