#include "cli/pipeline.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "cli/atomic_output.h"
#include "parallel/worker_pool.h"
#include "read/image.h"
#include "render/greymap.h"
#include "render/svg.h"
#include "trace/trace.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string InputName(const Options& o) { return o.input == "-" ? "standard input" : o.input; }
std::string OutputName(const Options& o) { return o.output == "-" ? "standard output" : o.output; }

int Report(std::FILE* err, const std::string& what, const std::string& why) {
  std::fprintf(err, "quilvex: %s: %s\n", what.c_str(), why.c_str());
  std::fflush(err);
  return 1;
}

int Run(const Options& o, std::FILE* err, StageTimings& t) {
  ReadOptions ro;
  ro.blacklevel = o.blacklevel;
  ro.invert = o.invert;
  ro.greymapScale = o.backend == Backend::Greymap ? o.scale : 0;

  auto start = Clock::now();
  ReadResult read = ReadImageFile(o.input, ro);
  t.read = Since(start);
  if (!read.error.empty()) return Report(err, InputName(o), read.error);

  const int threads = ResolveThreads(o.threads);
  const int width = read.bitmap.width, height = read.bitmap.height;
  start = Clock::now();
  Tracing tracing = TraceBitmap(std::move(read.bitmap), o.trace, threads);
  tracing.width = width;
  tracing.height = height;
  t.trace = Since(start);

  start = Clock::now();
  AtomicOutput out;
  std::string why;
  if (!OpenAtomicOutput(o.output, &out, &why)) return Report(err, OutputName(o), why);
  errno = 0;
  bool written = false;
  if (o.backend == Backend::Greymap) {
    GreymapOptions g;
    g.scale = o.scale;
    g.gamma = o.gamma;
    g.threads = threads;
    written = WriteGreymap(tracing, g, out.file);
  } else {
    written = WriteSvg(tracing, o.scale, out.file);
  }
  if (!written) {
    const int code = errno;
    AbandonAtomicOutput(&out);
    return Report(err, OutputName(o),
                  std::string("write failed: ") + (code ? std::strerror(code) : "I/O error"));
  }
  if (!CommitAtomicOutput(&out, &why)) return Report(err, OutputName(o), why);
  t.write = Since(start);
  return 0;
}

}  // namespace

int RunPipeline(const Options& options, std::FILE* err, StageTimings* timings) {
  StageTimings t;
  int status = 1;
  try {
    status = Run(options, err, t);
  } catch (const std::bad_alloc&) {
    status = Report(err, InputName(options), "out of memory");
  } catch (const std::exception& e) {
    status = Report(err, InputName(options), e.what());
  } catch (...) {
    status = Report(err, InputName(options), "internal error");
  }
  if (status != 0) RemoveStaleOutput(options.output);
  if (timings) *timings = t;
  if (options.timings)
    std::fprintf(err, "quilvex: timings: read %.2f ms, trace %.2f ms, write %.2f ms\n",
                 t.read * 1e3, t.trace * 1e3, t.write * 1e3);
  return status;
}
