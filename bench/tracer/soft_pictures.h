// Inputs softer than an area-sampled sharp edge: a Gaussian blur of the
// exact shape before the area sampling, as a lens or a video scaler gives,
// and JPEG compression, as most frames have been through.
#pragma once

#include <string>
#include <vector>

#include "frames.h"
#include "tracing.h"

namespace bench {

// The coverage of each base pixel of `shape` blurred by a Gaussian of
// standard deviation `sigma` pixels: the shape drawn exactly 8 x 8 times
// finer, each fine pixel weighted by the Gaussian integrated over the base
// pixel's area. The outside of the frame is paper.
std::vector<float> BlurredCoverage(const Tracing& shape, double sigma);

// Whether this build can write JPEG (it needs libjpeg).
bool JpegAvailable();

// `frame` as a baseline JPEG of `quality` in YCbCr with 4:2:0 chroma, the
// grey in all three colour channels; false with `error` set when it fails.
bool WriteJpeg(const GreyFrame& frame, int quality, const std::string& path, std::string& error);

// The luma the tracer reads from the picture at `path` (its own reader).
bool ReadLuma(const std::string& path, GreyFrame& frame);

}  // namespace bench
