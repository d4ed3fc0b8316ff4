// The tracer's command line.
#pragma once

#include <string>
#include <vector>

#include "failure.h"
#include "trace/trace.h"

enum class Backend { Svg, Greymap };

struct Options {
  std::string input = "-";   // "-": standard input
  bool inputNamed = false;   // INPUT given, if only as "-"
  std::string output = "-";  // "-": standard output
  Backend backend = Backend::Svg;
  double scale = 1.0;
  TraceOptions trace;
  double blacklevel = 0.5;
  bool invert = false;
  bool binary = false;  // ignore the greys: trace the thresholded picture alone
  double gamma = 2.2;
  int threads = 0;  // 0: one per processor
  bool help = false;
  bool version = false;
  bool timings = false;  // per-stage times on standard error
};

// `arguments` begin with the program's name. Throws Failure about the
// option or argument at fault.
Options ParseCommandLine(const std::vector<std::string>& arguments);

std::string UsageText();
const char* VersionText();
