// One run of the tracer: read, trace, write the chosen output atomically.
#pragma once

#include <cstdio>

#include "cli/options.h"

// Seconds spent in each stage of the last run.
struct StageTimings {
  double read = 0;
  double trace = 0;
  double write = 0;  // rendering included for the greymap
};

// Prints any failure as one line on `err`. Returns the exit status: 0 only
// when the output is complete; after a failure no OUTPUT file is left, not
// even one from an earlier run. Never throws.
int RunPipeline(const Options& options, std::FILE* err, StageTimings* timings = nullptr);
