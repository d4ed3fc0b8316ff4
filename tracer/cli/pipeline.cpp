/*
 * Runs one tracing in three timed stages: read the picture, trace it, write the result, each
 * feeding the next. The options are translated into the settings each stage takes. A Failure
 * without a subject from reading or writing gets the input's or output's name on its way out.
 */
#include "cli/pipeline.h"

#include <chrono>
#include <string>

#include "cli/atomic_output.h"
#include "cli/descriptor_room.h"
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

std::string OutputName(const Options& o) { return o.output == "-" ? "standard output" : o.output; }

// Failures inside `stage` that name no subject of their own are about `subject`.
template <class Stage>
auto About(const std::string& subject, Stage&& stage) {
  try {
    return stage();
  } catch (Failure& failure) {
    // A subject already set is kept; the bare throw passes on this same object, with the change.
    if (failure.subject.empty()) failure.subject = subject;
    throw;
  }
}

void Write(const Options& o, const Tracing& tracing, int threads) {
  AtomicOutput out(o.output);
  if (o.backend == Backend::Greymap) {
    GreymapOptions g;
    g.scale = o.scale;
    g.gamma = o.gamma;
    g.threads = threads;
    WriteGreymap(tracing, g, out.stream());
  } else {
    WriteSvg(tracing, o.scale, out.stream());
  }
  // An exception while rendering skips this, leaving the output uncommitted.
  out.Commit();
}

}  // namespace

std::string InputName(const Options& o) { return o.input == "-" ? "standard input" : o.input; }

void RunPipeline(const Options& o, StageTimings& t) {
  // Cleared first, so that stages not reached after a failure read 0.
  t = StageTimings{};
  ReadOptions ro;
  ro.blacklevel = o.blacklevel;
  ro.invert = o.invert;
  ro.greymapScale = o.backend == Backend::Greymap ? o.scale : 0;
  ro.keepLuma = !o.binary;

  auto start = Clock::now();
  Picture picture = About(InputName(o), [&] { return ReadImageFile(o.input, ro); });
  t.read = Since(start);

  const int threads = ResolveThreads(o.threads);
  start = Clock::now();
  MakeDescriptorRoom(threads);
  GreyLevels greys;
  // Points into picture.luma, so `picture` must live until the trace ends; the move below takes
  // only its bitmap, after the sizes are copied.
  greys.luma = picture.luma.data();
  greys.width = picture.bitmap.width;
  greys.height = picture.bitmap.height;
  greys.threshold = picture.lumaThreshold;
  greys.invert = picture.inverted;
  const Tracing tracing =
      TraceBitmap(std::move(picture.bitmap), o.trace, threads, o.binary ? nullptr : &greys);
  t.trace = Since(start);

  start = Clock::now();
  About(OutputName(o), [&] { Write(o, tracing, threads); });
  t.write = Since(start);
}
