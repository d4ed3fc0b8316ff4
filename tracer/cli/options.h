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
  // Given by -g or -s, else by OUTPUT's extension (SVG when it names neither).
  Backend backend = Backend::Svg;
  std::string backendOption;  // the last of -g, -s as given, or empty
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

// Why the format option and OUTPUT's extension disagree ("warning: ..."),
// or empty when they do not.
std::string FormatWarning(const Options& options);

std::string UsageText();
const char* VersionText();
