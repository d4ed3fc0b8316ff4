// The quilvex program run as a child process, as a user runs it, so the
// benches measure whatever build they are pointed at and need nothing of the
// library's inner workings.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "frames.h"

namespace bench {

struct RunResult {
  bool ok = false;      // exited with status 0
  std::string message;  // what it said on standard error
};

// Runs `program` with `args`; standard output is dropped.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args);

struct TracerProgram {
  std::string path;
  bool knowsBinary = false;        // accepts --binary
  std::vector<std::string> extra;  // options given to every tracing
  std::string error;               // set when the program does not run at all
};

// Tries `--binary` on a small picture in `dir`. A program that refuses it as
// an unknown option has no grey-aware tracing yet.
TracerProgram ProbeTracer(const std::string& path, const std::string& dir);

// The two tracings every bench compares.
enum class Mode { GreyAware, Binary };

// The extra options and those that select `mode`: no --binary on a program
// that knows none, where both modes are the thresholded tracing.
std::vector<std::string> ModeArgs(const TracerProgram& tracer, Mode mode);

// The greymap tracing at `scale`, gamma 1, one thread (the benches run many
// tracers at once), written to `output`.
std::vector<std::string> GreymapArgs(const TracerProgram& tracer, Mode mode,
                                     const std::string& input, double scale,
                                     const std::string& output);

inline const char* PassText(bool pass) { return pass ? "pass" : "FAIL"; }

bool WritePgm(const GreyFrame& frame, const std::string& path);
// A binary PGM of maximum value 255, as the tracer writes it.
bool ReadPgm(const std::string& path, GreyFrame& frame);
bool ReadText(const std::string& path, std::string& text);

// Cubic segments in the path data of an SVG file: every C/c and S/s step.
long CountCubics(const std::string& svg);

// A folder under /tmp removed with everything in it when this goes.
class TempDir {
 public:
  explicit TempDir(const char* prefix);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Calls work(index, worker) for every index below count on `workers`
// threads; worker numbers run from 0 to workers - 1, for per-worker files.
void ForEachParallel(int count, int workers, const std::function<void(int, int)>& work);

}  // namespace bench
