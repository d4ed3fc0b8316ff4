// The command-line front: parse, run, exit.
#include <cstdio>
#include <exception>

#include "cli/options.h"
#include "cli/pipeline.h"

int main(int argc, char** argv) {
  try {
    const ParsedOptions parsed = ParseOptions(argc, argv);
    if (!parsed.error.empty()) {
      std::fprintf(stderr, "%s\n", parsed.error.c_str());
      return 1;
    }
    if (parsed.options.help) return std::fputs(UsageText(), stdout) < 0 ? 1 : 0;
    if (parsed.options.version) return std::fputs(VersionText(), stdout) < 0 ? 1 : 0;
    return RunPipeline(parsed.options, stderr);
  } catch (...) {
    std::fputs("quilvex: out of memory\n", stderr);
    return 1;
  }
}
