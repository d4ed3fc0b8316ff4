// The picture's lumas read as depths past the threshold the bitmap was cut
// at: positive on the foreground side, negative on the background side.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "trace/grey/levels.h"

// Each luma's depth, made once for the threshold and sense in use.
struct DepthTable {
  float depth[256];
  double threshold = 0;
  bool invert = false, ready = false;
  const float* For(const GreyLevels& g) {
    if (!ready || threshold != g.threshold || invert != g.invert) {
      for (int v = 0; v < 256; ++v) {
        const float luma = static_cast<float>(v);
        depth[v] = static_cast<float>(g.invert ? luma - g.threshold : g.threshold - luma);
      }
      threshold = g.threshold;
      invert = g.invert;
      ready = true;
    }
    return depth;
  }
};

// The picture's pixels read as depths past the threshold. kChecked:
// whether a pixel asked for may lie outside the picture; a path far enough
// from its edges reads only pixels inside.
template <bool kChecked>
class Levels {
 public:
  Levels(const GreyLevels& g, const float* depth)
      : luma_(g.luma), width_(g.width), height_(g.height), depth_(depth) {}

  bool Inside(int x, int y) const {
    if constexpr (!kChecked) return true;
    return static_cast<unsigned>(x) < static_cast<unsigned>(width_) &&
           static_cast<unsigned>(y) < static_cast<unsigned>(height_);
  }
  // Whether a pixel and its eight neighbours inside the picture all lie on
  // the foreground side (or all on the background side).
  bool Interior(int x, int y, bool foreground) const {
    return (Depth(x, y) >= 0) == foreground && Neighbours(x, y, foreground);
  }
  // The same for the eight neighbours alone. Four would take a pixel an
  // edge cuts at a slant, or the corner where two strokes meet, for one
  // wholly covered.
  bool Neighbours(int x, int y, bool foreground) const {
    return Neighbours(x, y, Index(x, y), foreground);
  }
  // The same for (x, y) in the picture at index `at`: its neighbours are
  // read at offsets from it.
  bool Neighbours(int x, int y, std::ptrdiff_t at, bool foreground) const {
    const std::ptrdiff_t w = width_;
    const std::ptrdiff_t offset[8] = {1, -1, w, -w, w + 1, w - 1, 1 - w, -1 - w};
    for (int i = 0; i < 8; ++i) {
      if (!Inside(x + kDx[i], y + kDy[i])) continue;
      if ((depth_[luma_[at + offset[i]]] >= 0) != foreground) return false;
    }
    return true;
  }
  // Whether the eight neighbours inside the picture lie within `tolerance`
  // of depth `d`.
  bool Flat(int x, int y, float d, float tolerance) const {
    for (int i = 0; i < 8; ++i) {
      if (!Inside(x + kDx[i], y + kDy[i])) continue;
      if (std::fabs(Depth(x + kDx[i], y + kDy[i]) - d) > tolerance) return false;
    }
    return true;
  }
  // How far into the foreground a pixel's luma lies: positive for
  // foreground, negative for background, 0 at the threshold.
  float Depth(int x, int y) const { return DepthAt(Index(x, y)); }
  float DepthAt(std::ptrdiff_t at) const { return depth_[luma_[at]]; }
  // Where pixel (x, y) of the picture lies in its lumas, and how far on
  // from one pixel to the next across (dx, dy).
  std::ptrdiff_t Index(int x, int y) const { return static_cast<std::ptrdiff_t>(y) * width_ + x; }
  std::ptrdiff_t Stride(int dx, int dy) const {
    return static_cast<std::ptrdiff_t>(dy) * width_ + dx;
  }

 private:
  // The eight neighbours, in the order Neighbours reads them.
  static constexpr int kDx[8] = {1, -1, 0, 0, 1, -1, 1, -1};
  static constexpr int kDy[8] = {0, 0, 1, -1, 1, 1, -1, -1};
  // Copies, not the caller's record: the stores of the sample loops may
  // not touch them, so they stay in registers.
  const std::uint8_t* luma_;
  int width_, height_;
  const float* depth_;
};
