// Splits a bitmap into closed lattice paths along the boundaries between
// foreground and background, and arranges them into a containment tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bitmap.h"

// Which way a boundary walk turns where two pixels of one colour touch only
// at a corner: so as to join the black ones (Black) or the white ones
// (White), always left or right, or as the picture round the corner decides
// (Minority joins the colour rarer there, Majority the commoner).
enum class TurnPolicy { Minority, Majority, Black, White, Left, Right };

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
