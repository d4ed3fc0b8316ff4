// The fidelity cases: glyphs of three DejaVu faces at three sizes and six
// groups of random shapes at sub-pixel positions, as exact outlines.
#pragma once

#include <string>
#include <vector>

#include "tracing.h"

namespace bench {

struct Group {
  std::string name;
  std::vector<Tracing> shapes;
  int ppem = 0;          // glyph size; 0 for the shape groups
  bool heldOut = false;  // never tuned on: printed and counted apart
};

// The glyph groups first (left out when the fonts are missing), then the
// shapes; the same every run.
std::vector<Group> FidelityGroups();

// The six shape groups drawn from `seed`; FidelityGroups' come from one seed,
// a held-out set from another.
std::vector<Group> ShapeGroups(unsigned seed, bool heldOut);
constexpr unsigned kShapeSeed = 20261222;
constexpr unsigned kHeldOutShapeSeed = 31415926;

}  // namespace bench
