// Renders traced outlines back to an antialiased binary PGM, band by band.
#pragma once

#include <cstdio>

#include "tracing.h"

struct GreymapOptions {
  double scale = 1.0;
  double gamma = 2.2;
  int threads = 1;
};

// Writes header and raster to `out`. Throws Failure when a write fails.
void WriteGreymap(const Tracing& tracing, const GreymapOptions& options, std::FILE* out);
