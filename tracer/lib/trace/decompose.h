// Splits a bitmap into closed lattice paths along the boundaries between
// foreground and background, and arranges them into a containment tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bitmap.h"
#include "trace/trace.h"

struct LatticePoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// One closed path of unit steps; its points live in Decomposition::points
// [first, first + length), the step from the last point returns to the first.
struct LatticePath {
  std::size_t first = 0;
  std::int32_t length = 0;
  // +1: outer outline, points run with positive shoelace area (y down);
  // -1: hole, negative area.
  std::int32_t sign = 1;
  // Index of the nearest enclosing kept path, or -1. Parents come first.
  std::int32_t parent = -1;
  // Pixels enclosed by the path.
  std::int64_t area = 0;
};

struct Decomposition {
  std::vector<LatticePoint> points;
  std::vector<LatticePath> paths;
};

// Erases `bitmap` (every traced shape is inverted away). Paths enclosing at
// most `turdsize` pixels are left out. Throws only std::bad_alloc.
Decomposition Decompose(Bitmap& bitmap, int turdsize, TurnPolicy policy, int threads);
