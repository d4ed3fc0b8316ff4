// One run of the tracer: read, trace, write the chosen output atomically.
#pragma once

#include "cli/options.h"

// Seconds spent in each stage of the last run.
struct StageTimings {
  double read = 0;
  double trace = 0;
  double write = 0;  // rendering included for the greymap
};

// Throws Failure about the input or the output, and std::bad_alloc. The
// output is written only when complete: after a failure OUTPUT is as it
// was. `timings` holds the stages done.
void RunPipeline(const Options& options, StageTimings& timings);

// "standard input" or the file's name.
std::string InputName(const Options& options);
