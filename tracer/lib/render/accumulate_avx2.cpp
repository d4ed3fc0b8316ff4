// The accumulation again, for processors with AVX2 (built with -mavx2 and
// chosen at run time); the same arithmetic, so the same cells.
#define QUILVEX_ACCUMULATE_AVX2
#define QUILVEX_ACCUMULATE_LINE AccumulateLineAvx2
#include "render/accumulate.cpp"
