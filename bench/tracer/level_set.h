// The plain grey-reading baseline the tracer must beat: the one-half level
// set of the bicubic interpolation (Keys, a = -0.5) of the ink 1 - grey/255,
// sampled 4 x 4 times per output pixel and box-filtered down to the output.
#pragma once

#include "frames.h"

namespace bench {

// The greymap `scale` times the input's size, gamma 1, as the tracer's.
GreyFrame LevelSetBaseline(const GreyFrame& input, int scale);

}  // namespace bench
