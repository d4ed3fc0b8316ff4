/*
 * Makes the 8-bit inputs of the grey bench from exact coverage and measures what a tracing makes
 * of them. GreyPicture and BinaryPicture turn one coverage picture into a grey and a two-level
 * input, and ThresholdMismatches checks that the two agree. Compare, InteriorBreaks and the
 * centroids then judge a picture. Pictures are flat arrays, rows top to bottom, and sizes are not
 * checked here: callers must pass pictures that match.
 */
#include "grey_pictures.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace bench {

GreyFrame GreyPicture(const std::vector<float>& coverage, int width, int height,
                      Contrast contrast) {
  GreyFrame f;
  f.width = width;
  f.height = height;
  f.grey.resize(coverage.size());
  // A half rounds towards the ink: coverage of exactly one half, common on
  // glyphs at 24 px/em, is ink in the binary input and must threshold so.
  const double span = contrast.paper - contrast.ink;
  // ceil(v - 0.5) rounds to nearest with halves going down, towards the darker ink. At full
  // contrast coverage 0.5 gives ceil(127) = 127, still ink, and coverage 0 gives ceil(254.5) =
  // 255. Coverage must lie within 0..1 for the result to fit a byte.
  for (std::size_t i = 0; i < coverage.size(); ++i)
    f.grey[i] = static_cast<std::uint8_t>(std::ceil(contrast.paper - span * coverage[i] - 0.5));
  return f;
}

GreyFrame BinaryPicture(const std::vector<float>& coverage, int width, int height) {
  GreyFrame f;
  f.width = width;
  f.height = height;
  f.grey.resize(coverage.size());
  for (std::size_t i = 0; i < coverage.size(); ++i) f.grey[i] = coverage[i] >= 0.5f ? 0 : 255;
  return f;
}

long ThresholdMismatches(const GreyFrame& grey, const std::vector<float>& coverage) {
  long n = 0;
  // Doubling keeps the test against 127.5 in integers: 127 gives 254, ink, and 128 gives 256,
  // paper.
  for (std::size_t i = 0; i < coverage.size(); ++i)
    n += (2 * grey.grey[i] < 255) != (coverage[i] >= 0.5f);
  return n;
}

GreyFrame WithNoise(const GreyFrame& frame, double sigma, std::uint32_t seed) {
  // Box-Muller on the raw 32-bit draws: std::normal_distribution's output is
  // the library's own choice.
  std::mt19937 rng(seed);
  // The added half keeps the value strictly between 0 and 1, so the logarithm below never sees 0.
  auto uniform = [&] { return (static_cast<double>(rng()) + 0.5) / 4294967296.0; };
  GreyFrame noisy = frame;
  for (std::uint8_t& g : noisy.grey) {
    const double z =
        std::sqrt(-2 * std::log(uniform())) * std::cos(2 * std::numbers::pi * uniform());
    g = static_cast<std::uint8_t>(std::clamp(std::lround(g + sigma * z), 0L, 255L));
  }
  return noisy;
}

void Translate(Tracing& tracing, double dx, double dy) {
  for (Outline& o : tracing.outlines)
    for (Segment& s : o.segments)
      for (Point* p : {&s.c1, &s.c2, &s.end}) {
        p->x += dx;
        p->y += dy;
      }
}

void Score::Add(const Score& s) {
  pixels += s.pixels;
  absError += s.absError;
  inter += s.inter;
  uni += s.uni;
}

Score Compare(const GreyFrame& output, const std::vector<float>& truth) {
  Score s;
  s.pixels = static_cast<double>(truth.size());
  for (std::size_t i = 0; i < truth.size(); ++i) {
    // The truth is not rounded to 8 bits: coverage 0.25 is 191.25, so an output of 191 still adds
    // 0.25 to the error.
    const double t = 255.0 * (1.0 - truth[i]);
    const double g = output.grey[i];
    s.absError += std::fabs(g - t);
    const bool ft = t < 127.5, fg = g < 127.5;
    s.inter += ft && fg;
    s.uni += ft || fg;
  }
  return s;
}

GreyFrame NearestUpscale(const GreyFrame& binary, int scale) {
  GreyFrame f;
  f.width = binary.width * scale;
  f.height = binary.height * scale;
  f.grey.resize(static_cast<std::size_t>(f.width) * f.height);
  // Integer division picks the source pixel: at scale 4, output columns 4 to 7 all read column 1.
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x)
      f.grey[static_cast<std::size_t>(y) * f.width + x] =
          binary.grey[static_cast<std::size_t>(y / scale) * binary.width + x / scale];
  return f;
}

long InteriorBreaks(const GreyFrame& binary, const GreyFrame& output) {
  const int w = binary.width, h = binary.height;
  auto ink = [&](int x, int y) {
    return x >= 0 && y >= 0 && x < w && y < h &&
           binary.grey[static_cast<std::size_t>(y) * w + x] < 128;
  };
  long breaks = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int inked = 0;
      for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) inked += ink(x + dx, y + dy);
      const std::uint8_t g = output.grey[static_cast<std::size_t>(y) * w + x];
      // Only the extremes, 25 or 0 inked neighbours, demand a solid pixel; anything between may
      // have any grey. As the outside counts as paper, a pixel within two of the edge can never
      // demand ink.
      breaks += (inked == 25 && g != 0) || (inked == 0 && g != 255);
    }
  return breaks;
}

Point InkCentroid(const GreyFrame& frame) {
  double sum = 0, sx = 0, sy = 0;
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x) {
      const double ink = 1.0 - frame.grey[static_cast<std::size_t>(y) * frame.width + x] / 255.0;
      sum += ink;
      // Weights sit at pixel centres: a single inked pixel at column 3, row 0 gives (3.5, 0.5). A
      // picture without ink has no centre and returns a default Point instead of dividing by zero.
      sx += ink * (x + 0.5);
      sy += ink * (y + 0.5);
    }
  return sum > 0 ? Point{sx / sum, sy / sum} : Point{};
}

Point CoverageCentroid(const std::vector<float>& coverage, int width) {
  double sum = 0, sx = 0, sy = 0;
  for (std::size_t i = 0; i < coverage.size(); ++i) {
    const double c = coverage[i];
    sum += c;
    sx += c * (static_cast<double>(i % width) + 0.5);
    sy += c * (static_cast<double>(i / width) + 0.5);
  }
  return sum > 0 ? Point{sx / sum, sy / sum} : Point{};
}

}  // namespace bench
