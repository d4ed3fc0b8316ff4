/*
 * Turns an argument list into one run of the program and its outcome into an exit status. Parsing
 * fills the options, which either end the run early with help, version or usage text or go on to
 * the pipeline. What parsing or the pipeline throws is caught here and becomes a message on the
 * error stream and status 1.
 */
#include "cli/command_line.h"

#include <exception>
#include <new>

#include "cli/options.h"
#include "cli/pipeline.h"
#include "cli/split_command_line.h"
#include "file.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// What needs less memory, for the one who ran out.
#if defined(_WIN32) && !defined(_WIN64)
constexpr const char* kOutOfMemory =
    "out of memory: lower --scale or --threads, raise --turdsize to drop specks, or use the "
    "64-bit quilvex.exe";
#else
constexpr const char* kOutOfMemory =
    "out of memory: lower --scale or --threads, or raise --turdsize to drop specks";
#endif

int Report(std::FILE* err, const Failure& failure) {
  WriteText(err, FailureLine(failure) + "\n");
  return 1;
}

// Stage times are held in seconds: 0.0125 prints as 12.50 ms.
void PrintTimings(std::FILE* err, const StageTimings& t) {
  std::fprintf(err, "quilvex: timings: read %.2f ms, trace %.2f ms, write %.2f ms\n", t.read * 1e3,
               t.trace * 1e3, t.write * 1e3);
}

}  // namespace

// An empty subject drops out with its colon: "a.png" and "cannot open" give "quilvex: a.png:
// cannot open", no subject gives "quilvex: cannot open".
std::string FailureLine(const Failure& failure) {
  std::string line = "quilvex: ";
  if (!failure.subject.empty()) line.append(failure.subject).append(": ");
  return line.append(failure.what());
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
#ifdef _WIN32
  (void)argc;
  (void)argv;
  std::vector<std::string> arguments;
  for (const std::wstring& wide : SplitCommandLine(GetCommandLineW()))
    arguments.push_back(Utf8(wide));
  return arguments;
#else
  return std::vector<std::string>(argv, argv + argc);
#endif
}

int RunCommandLine(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err) {
  // Declared outside the try so that the handlers can name the input; when parsing throws, the
  // options keep their initial values.
  Options options;
  StageTimings timings;
  int status = 0;
  try {
    options = ParseCommandLine(arguments);
    if (options.help) return std::fputs(UsageText().c_str(), out) < 0 ? 1 : 0;
    if (options.version) return std::fputs(VersionText(), out) < 0 ? 1 : 0;
    // Nothing to read but what someone might type: say how to use it.
    if (!options.inputNamed && IsTerminal(stdin)) {
      WriteText(err, UsageText());
      return 2;
    }
    // A warning leaves the status at 0 and the run goes on.
    if (const std::string why = FormatWarning(options); !why.empty())
      WriteText(err, FailureLine(Failure(options.output, why)) + "\n");
    RunPipeline(options, timings);
  } catch (const Failure& failure) {
    status = Report(err, failure);
  } catch (const std::bad_alloc&) {
    // Has to come before the std::exception handler, which also matches std::bad_alloc and would
    // lose the advice on saving memory.
    status = Report(err, Failure(InputName(options), kOutOfMemory));
  } catch (const std::exception& e) {
    status = Report(err, Failure(InputName(options), e.what()));
  } catch (...) {
    status = Report(err, Failure(InputName(options), "internal error"));
  }
  // Reached after a failed run too, but not after the early returns above.
  if (options.timings) PrintTimings(err, timings);
  return status;
}
