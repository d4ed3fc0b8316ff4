// Writes traced outlines as SVG: one filled path per outer outline and its holes.
#pragma once

#include <cstdio>

#include "tracing.h"

// Throws Failure when a write fails.
void WriteSvg(const Tracing& tracing, double scale, std::FILE* out);
