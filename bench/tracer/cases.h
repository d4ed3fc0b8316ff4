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
};

// The glyph groups first (left out when the fonts are missing), then the
// shapes; the same every run.
std::vector<Group> FidelityGroups();

}  // namespace bench
