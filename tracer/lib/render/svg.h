// Writes traced outlines as SVG: one filled path per outer outline and its holes.
#pragma once

#include <cstdio>

#include "tracing.h"

// False when a write fails.
bool WriteSvg(const Tracing& tracing, double scale, std::FILE* out);
