// Continuous-tone inputs drawn from exact outlines, and the measures that
// compare a traced greymap with the exact picture.
#pragma once

#include <cstdint>
#include <vector>

#include "frames.h"
#include "tracing.h"

namespace bench {

// Ink and paper levels: a pixel of coverage c is round(paper - (paper - ink) c),
// a half rounded towards the ink.
struct Contrast {
  int ink = 0;
  int paper = 255;
};

constexpr Contrast kFullContrast{0, 255};
constexpr Contrast kLowContrast{64, 192};

// `coverage` is the exact coverage of each pixel, rows top to bottom.
GreyFrame GreyPicture(const std::vector<float>& coverage, int width, int height, Contrast contrast);

// The fidelity bench's binary input: coverage of one half or more is ink.
GreyFrame BinaryPicture(const std::vector<float>& coverage, int width, int height);

// Pixels whose grey, thresholded as the tracer does by default (below one
// half of 255 is foreground), differ from the binary input.
long ThresholdMismatches(const GreyFrame& grey, const std::vector<float>& coverage);

// Gaussian noise of standard deviation `sigma` grey levels, rounded and held
// within 0..255; the same for the same seed on any machine.
GreyFrame WithNoise(const GreyFrame& frame, double sigma, std::uint32_t seed);

// Moves every point of the outlines by (dx, dy).
void Translate(Tracing& tracing, double dx, double dy);

// Mean absolute error in grey levels and intersection over union of the
// pictures thresholded at one half, summed so groups of cases add up.
struct Score {
  double pixels = 0;
  double absError = 0;
  double inter = 0;
  double uni = 0;
  void Add(const Score& s);
  double Mae() const { return pixels > 0 ? absError / pixels : 0; }
  double Iou() const { return uni > 0 ? inter / uni : 1; }
};

// `truth` is the exact coverage at the output's size.
Score Compare(const GreyFrame& output, const std::vector<float>& truth);

// The binary input upscaled `scale` times by repeating pixels.
GreyFrame NearestUpscale(const GreyFrame& binary, int scale);

// Pixels of `output`, rendered at scale 1, that are not solid where they must
// be: a pixel whose 5 x 5 neighbourhood in `binary` (0 ink, 255 paper, the
// outside paper) is all ink must be 0, all paper 255.
long InteriorBreaks(const GreyFrame& binary, const GreyFrame& output);

// The ink-weighted centre, ink being 1 - grey / 255, in output pixels.
Point InkCentroid(const GreyFrame& frame);
// The same for a coverage picture of `width` pixels a row.
Point CoverageCentroid(const std::vector<float>& coverage, int width);

}  // namespace bench
