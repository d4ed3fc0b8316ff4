// Whole-process time and peak memory of the quilvex command on 1920x1080
// frames, grey-aware and with --binary, and the time of each stage measured
// in this process through the library.
// Usage: tracer_speed_bench [path to quilvex] [runs] [--frame TEXT]
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bitmap.h"
#include "frames.h"
#include "greymap_size.h"
#include "parallel/worker_pool.h"
#include "read/image.h"
#include "render/greymap.h"
#include "render/render.h"
#include "trace/lattice/adjust.h"
#include "trace/lattice/decompose.h"
#include "trace/lattice/edge_samples.h"
#include "trace/lattice/join.h"
#include "trace/lattice/lattice_sums.h"
#include "trace/lattice/polygon.h"
#include "trace/lattice/refine.h"
#include "trace/lattice/smooth.h"
#include "trace/trace.h"
#include "tracer_process.h"

// Times an outside tracer command on a set of generated frames and sets its figures beside stage
// timings taken through the library in this process. main makes the frames once, then for each
// frame, scale and thread count has RunCli start the command through a launcher copy of this
// program, and Summarise reduces the runs to a median, a best time and a peak. TimeStages then
// repeats the work in process, reusing the same output path, so it has to come after the command's
// output has been checked. One count of missed targets is carried through both tables, and it is
// printed without affecting the exit status.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds as a double, so stages shorter than a millisecond still show. The steady clock
// keeps a change of the system time from bending a measurement.
double Since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The defaults describe a failed run, so RunCli can return early from any step and the caller sees
// ok as false.
struct ProcessRun {
  bool ok = false;
  double ms = 0;
  double peakMiB = 0;
};

// Linux keeps a process's peak memory across exec, and a child spawned from
// this (large) process would start with its peak. So a small launcher, this
// program run afresh with --launch, starts the command and reports its time,
// peak memory and status on one line.
int Launch(int argc, char** argv) {
  // The clock starts before the spawn and is read after wait4, so the figure covers starting the
  // command, its work and its exit, but not the start of this launcher.
  const auto start = Clock::now();
  pid_t pid;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) return 1;
  int status = 0;
  rusage usage{};
  // wait4 rather than waitpid, because it also fills in the resource usage of this one child. On
  // Linux ru_maxrss is in KiB, which RunCli relies on when it divides by 1024.
  if (wait4(pid, &status, 0, &usage) != pid) return 1;
  const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  // The three fields and their order must match the sscanf in RunCli. Returning 1 before this
  // point prints nothing, which RunCli reads as a failed run. A command that starts but exits
  // badly still gets its time and peak reported, with a last field of 0.
  std::printf("%.3f %ld %d\n", Since(start), usage.ru_maxrss, ok ? 1 : 0);
  (void)argc;
  return 0;
}

// Runs the command once and waits for it. The launcher's standard output is a pipe back to this
// process, and the command inherits it, so the parse depends on the command printing nothing
// there: any text would come ahead of the figures.
ProcessRun RunCli(const std::string& self, const bench::TracerProgram& cli, bench::Mode mode,
                  const std::string& input, const std::string& output, double scale, int threads) {
  char scaleText[32];
  std::snprintf(scaleText, sizeof scaleText, "%4.2f", scale);
  const std::string threadText = std::to_string(threads);
  // The vector holds bare pointers into scaleText, threadText, modeArgs and the arguments, so all
  // of these must stay alive and unchanged until posix_spawn has returned. The first two entries
  // make main take its launch branch; the command's own argument list starts at the third.
  std::vector<const char*> argv = {
      self.c_str(), "--launch", cli.path.c_str(), "--scale", scaleText, "--turdsize",      "2",
      "--alphamax", "1.0",      "--opttolerance", "0.2",     "-j",      threadText.c_str()};
  const std::vector<std::string> modeArgs = bench::ModeArgs(cli, mode);
  for (const std::string& a : modeArgs) argv.push_back(a.c_str());
  for (const char* a : {input.c_str(), "-g", "-o", output.c_str()}) argv.push_back(a);
  // posix_spawn finds the end of the list by this null pointer, so it has to be the last entry
  // added.
  argv.push_back(nullptr);
  ProcessRun run;
  int fds[2];
  if (pipe(fds) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  pid_t pid;
  const int spawned =
      posix_spawn(&pid, self.c_str(), &actions, nullptr, const_cast<char**>(argv.data()), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its own write end before reading. While it stayed open the loop below
  // would never see the end of the pipe and would hang once the launcher had finished.
  close(fds[1]);
  // Zero filled, and the loop reads at most 127 bytes, so the text is terminated for sscanf
  // however much arrives. Looping matters because one read from a pipe may return just part of the
  // line.
  char line[128] = {};
  std::size_t used = 0;
  for (ssize_t n;
       used + 1 < sizeof line && (n = read(fds[0], line + used, sizeof line - 1 - used)) > 0;)
    used += static_cast<std::size_t>(n);
  close(fds[0]);
  // Tested before waitpid because pid has no meaningful value when the spawn failed. The read loop
  // above is harmless in that case: with no writer left it ends at once.
  if (spawned != 0) return run;
  int status = 0;
  // Collects the launcher so that finished children do not pile up over the many runs. Its status
  // is not used, since success is judged from the printed line.
  waitpid(pid, &status, 0);
  long kib = 0;
  int ok = 0;
  if (std::sscanf(line, "%lf %ld %d", &run.ms, &kib, &ok) != 3) return run;
  run.peakMiB = kib / 1024.0;
  run.ok = ok == 1;
  return run;
}

// Checks the exact header and the file's length, not the pixels. If GreymapSize gives 1920 by
// 1080, the header takes 17 bytes and the file must be 17 + 2073600 = 2073617 bytes long, so a cut
// or overlong file fails.
bool OutputComplete(const std::string& path, int width, int height, double scale) {
  int w = 0, h = 0;
  GreymapSize(width, height, scale, &w, &h);
  const std::string header = "P5\n" + std::to_string(w) + " " + std::to_string(h) + " 255\n";
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::string got(header.size(), '\0');
  const bool headerOk = std::fread(got.data(), 1, got.size(), f) == got.size() && got == header;
  std::fseek(f, 0, SEEK_END);
  const long size = std::ftell(f);
  std::fclose(f);
  return headerOk &&
         static_cast<std::size_t>(size) == header.size() + static_cast<std::size_t>(w) * h;
}

struct Stages {
  // Milliseconds; polygon..join run stage after stage over all paths, each
  // spread over the threads, as --binary runs them; trace is TraceBitmap
  // whole with --binary for comparison, grey the same reading the greys.
  double read = 0, decompose = 0, polygon = 0, adjust = 0, smooth = 0, join = 0, trace = 0,
         grey = 0, render = 0, write = 0;
  std::size_t outlines = 0, segments = 0;
};

// The order of these names must agree with StageField and with the indices 6 and 7 in
// IsWholeTrace. A new stage has to be added in all of these places and to Stages.
constexpr int kStageCount = 10;
const char* const kStageNames[kStageCount] = {"read", "decompose", "polygon", "adjust", "smooth",
                                              "join", "trace",     "grey",    "render", "write"};
// TraceBitmap whole, with and without the greys: no stage of their own.
constexpr bool IsWholeTrace(int i) { return i == 6 || i == 7; }

// Gives the stages an index, so that taking minima, finding the longest stage and printing can be
// plain loops. The pointer refers into s and is valid as long as s is; i must lie in 0 to
// kStageCount - 1.
double* StageField(Stages& s, int i) {
  double* fields[kStageCount] = {&s.read, &s.decompose, &s.polygon, &s.adjust, &s.smooth,
                                 &s.join, &s.trace,     &s.grey,    &s.render, &s.write};
  return fields[i];
}

// The curve stages one after another, each over every path at once.
void TimeCurveStages(const Decomposition& d, const TraceOptions& to, int threads, Stages& s) {
  const int count = static_cast<int>(d.paths.size());
  // One slot per path in each vector, sized before any thread starts. Body i writes to slot i
  // alone, so the loops need no locks, and the results of one stage stay in place for the next.
  std::vector<LatticeSums> sums(count);
  std::vector<PathPolygon> polygons(count);
  std::vector<std::vector<Segment>> segments(count);
  auto points = [&](int i) { return d.points.data() + d.paths[i].first; };
  auto t0 = Clock::now();
  ParallelFor(count, threads, [&](int i) {
    // One scratch per thread, kept from path to path, so its buffers need not be set up again for
    // each path. The sums are computed here and charged to polygon, though the adjust stage reads
    // them too.
    thread_local PolygonScratch scratch;
    ComputeLatticeSums(points(i), d.paths[i].length, sums[i]);
    FindOptimalPolygon(points(i), d.paths[i].length, sums[i], scratch, polygons[i].vertices);
  });
  s.polygon = Since(t0);
  t0 = Clock::now();
  ParallelFor(count, threads, [&](int i) {
    FitEdgeLines(points(i), d.paths[i].length, sums[i], polygons[i]);
    PlaceVertices(points(i), polygons[i]);
  });
  s.adjust = Since(t0);
  t0 = Clock::now();
  ParallelFor(count, threads, [&](int i) {
    thread_local RefineScratch scratch;
    thread_local EdgeSamples samples;
    const LatticePath& path = d.paths[i];
    // The order is fixed by the data: SmoothPolygon makes the segments from the placed vertices,
    // RefineOutline works on them with the samples, and the area is matched last, on the curves as
    // refined. The area is given its sign here, so it carries the path's direction.
    MidpointSamples(points(i), path.length, samples);
    SmoothPolygon(polygons[i].placed, to.alphamax, segments[i]);
    RefineOutline(points(i), path.length, samples, to.alphamax, polygons[i], segments[i], scratch);
    MatchEnclosedArea(polygons[i].placed, static_cast<double>(path.area) * path.sign, segments[i]);
  });
  s.smooth = Since(t0);
  t0 = Clock::now();
  // With a tolerance of zero or less no joining is done, and join records just the time of this
  // test.
  if (to.opttolerance > 0)
    ParallelFor(count, threads, [&](int i) { JoinCurves(segments[i], to.opttolerance); });
  s.join = Since(t0);
}

// Each stage on its own through the library, best of `runs`.
Stages TimeStages(const std::string& input, const std::string& output, double scale, int threads,
                  int runs) {
  Stages best;
  for (int r = 0; r < runs; ++r) {
    Stages s;
    auto t0 = Clock::now();
    ReadOptions ro;
    ro.greymapScale = scale;
    // The grey trace further down reads picture.luma, so the reader is asked to keep it.
    ro.keepLuma = true;
    Picture picture;
    try {
      picture = ReadImageFile(input, ro);
    } catch (const Failure& f) {
      std::printf("  cannot read %s: %s\n", input.c_str(), f.what());
      return s;
    }
    s.read = Since(t0);
    const Bitmap& read = picture.bitmap;
    const TraceOptions to;
    {
      // Decompose gets a copy of its own, so the whole traces below still start from the bitmap as
      // it was read. The copy is made before the clock starts, and the block frees it and the
      // paths before those traces run.
      Bitmap copy = read;
      t0 = Clock::now();
      const Decomposition d = Decompose(copy, to.turdsize, to.turnPolicy, threads);
      s.decompose = Since(t0);
      TimeCurveStages(d, to, threads, s);
    }
    t0 = Clock::now();
    TraceBitmap(read, to, threads);
    s.trace = Since(t0);
    // Thresholded as the picture was read.
    const GreyLevels greys{picture.luma.data(), read.width, read.height, picture.lumaThreshold,
                           picture.inverted};
    t0 = Clock::now();
    const Tracing tracing = TraceBitmap(read, to, threads, &greys);
    s.grey = Since(t0);
    s.outlines = tracing.outlines.size();
    for (const Outline& o : tracing.outlines) s.segments += o.segments.size();
    RenderOptions rend;
    rend.scale = scale;
    rend.threads = threads;
    t0 = Clock::now();
    // The callback drops the rows, so this measures rendering without any file output. That time
    // is subtracted from the write below.
    RenderGreymap(tracing, rend, [](const std::uint8_t*, int, int) { return true; });
    s.render = Since(t0);
    std::FILE* f = std::fopen(output.c_str(), "wb");
    if (!f) return s;
    GreymapOptions go;
    go.scale = scale;
    go.threads = threads;
    t0 = Clock::now();
    try {
      WriteGreymap(tracing, go, f);
    } catch (const Failure& failure) {
      std::printf("  cannot write %s: %s\n", output.c_str(), failure.what());
    }
    // Closed before the clock is read, so that flushing the stream's buffer counts as writing.
    std::fclose(f);
    // WriteGreymap renders as well as writes. If it takes 50 ms and rendering alone took 42, write
    // is 8. The two are timed separately, so noise can make the difference negative, and it is
    // then held at 0.
    s.write = std::max(0.0, Since(t0) - s.render);
    std::remove(output.c_str());
    // Each stage keeps its own minimum, so the figures returned may come from different runs and
    // add up to less than any one run took. The first run is copied unconditionally, because the
    // zeros in best could not be beaten.
    for (int i = 0; i < kStageCount; ++i)
      if (r == 0 || *StageField(s, i) < *StageField(best, i))
        *StageField(best, i) = *StageField(s, i);
    best.outlines = s.outlines;
    best.segments = s.segments;
  }
  return best;
}

struct Frame {
  const char* name;
  std::string path;
  double target1;  // ms with every thread at scale 1; 0: none
};

// One frame, scale and thread count, grey-aware [0] and with --binary [1].
struct Comparison {
  const char* frame;
  double scale;
  int threads;
  double ms[2];
  double peakMiB[2];
  bool ok;
};

struct RunFigures {
  double median = 0, best = 0;  // ms
  double peakMiB = 0;
  bool ok = true;  // every run succeeded and the first wrote a whole greymap
};

// Takes the runs by value because it sorts them, and needs at least one. For an even count the
// median is the upper of the middle two: of 4 runs, the third fastest. Failed runs stay in the
// figures, at 0 ms when no line could be parsed, so the times mean something only if ok is true.
RunFigures Summarise(std::vector<ProcessRun> runs, bool complete) {
  RunFigures f;
  f.ok = complete;
  for (const ProcessRun& r : runs) {
    f.ok = f.ok && r.ok;
    f.peakMiB = std::max(f.peakMiB, r.peakMiB);
  }
  std::sort(runs.begin(), runs.end(),
            [](const ProcessRun& a, const ProcessRun& b) { return a.ms < b.ms; });
  f.median = runs[runs.size() / 2].ms;
  f.best = runs.front().ms;
  return f;
}

// The frames as before, then frames left grey beside their thresholded form.
// False when a frame every run needs could not be made.
bool MakeFrames(const std::string& dir, int width, int height, std::vector<Frame>& frames,
                std::string& busySource) {
  // Frames every run needs stop the bench when missing; ffmpeg's are left out.
  auto add = [&](const char* name, const char* file, double target1,
                 const bench::GreyFrame& picture, bool needed) {
    Frame frame;
    frame.name = name;
    frame.path = dir + "/" + file;
    frame.target1 = target1;
    // An empty picture counts as one that could not be made, the same as a failed write.
    if (!picture.grey.empty() && bench::WriteBmp32(picture, frame.path)) {
      frames.push_back(std::move(frame));
      return true;
    }
    std::printf(needed ? "could not make the %s frame\n" : "ffmpeg made no %s frame: left out\n",
                name);
    // False just for a needed frame, which makes the chain of calls below stop; a missing optional
    // frame is reported and passed over.
    return !needed;
  };
  const bench::GreyFrame busy = bench::BusyFrame(width, height, dir, &busySource);
  if (!add("text page", "text.bmp", 120, bench::TextPage(width, height), true) ||
      !add("large shapes", "shapes.bmp", 25, bench::LargeShapes(width, height), true) ||
      !add("busy frame", "busy.bmp", 70, busy, true))
    return false;
  const bench::GreyFrame mandelbrot = bench::LavfiFrame("mandelbrot", width, height, dir);
  const bench::GreyFrame testsrc2 = bench::LavfiFrame("testsrc2", width, height, dir);
  // A difference is noted and the bench goes on, but the two rows then no longer show the same
  // picture with and without its greys.
  if (!mandelbrot.grey.empty() && bench::Thresholded(mandelbrot).grey != busy.grey)
    std::printf("note: the grey mandelbrot does not threshold to the busy frame\n");
  add("mandelbrot grey", "mandelbrot.bmp", 0, mandelbrot, false);
  add("testsrc2", "testsrc2-binary.bmp", 0, bench::Thresholded(testsrc2), false);
  add("testsrc2 grey", "testsrc2.bmp", 0, testsrc2, false);
  return true;
}

void PrintComparisons(const std::vector<Comparison>& rows, const bench::TracerProgram& cli,
                      int& missed) {
  std::printf(
      "\nGrey-aware against --binary: whole-process ms of each, best of the runs (other\n"
      "work on the machine only adds time), ratio grey / binary (target <= 1.2), peak MiB\n"
      "of each (target <= 64).\n");
  if (!cli.knowsBinary)
    std::printf(
        "This program knows no --binary: both columns are its thresholded tracing, run\n"
        "alike; their ratio shows the measurement's noise.\n");
  std::printf("%-16s %5s %7s %9s %9s %6s %-5s %9s %9s %s\n", "frame", "scale", "threads", "grey ms",
              "binary ms", "ratio", "", "peak grey", "peak bin", "");
  for (const Comparison& c : rows) {
    // A failed run can leave a time of 0 here. Dividing by 0 gives infinity or NaN, and neither
    // passes the test below, so such a row counts as missed.
    const double ratio = c.ms[0] / c.ms[1];
    const bool fast = ratio <= 1.2;
    const bool small = c.peakMiB[0] <= 64 && c.peakMiB[1] <= 64;
    // One row can add up to three misses. A grey peak above 64 MiB has also been counted by main,
    // so the final total can be larger than the number of rows.
    missed += !fast + !small + !c.ok;
    std::printf("%-16s %5.0f %7d %9.1f %9.1f %6.3f %-5s %9.1f %9.1f %s%s\n", c.frame, c.scale,
                c.threads, c.ms[0], c.ms[1], ratio, bench::PassText(fast), c.peakMiB[0],
                c.peakMiB[1], bench::PassText(small), c.ok ? "" : " (a run FAILED)");
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Comes before all other work, so the launcher is still small when it spawns the command. The
  // two arguments skipped are this program's name and the flag.
  if (argc > 2 && std::string(argv[1]) == "--launch") return Launch(argc - 2, argv + 2);
  const std::string self = "/proc/self/exe";
  std::string path = QUILVEX_CLI_PATH, only;
  int runs = 5, positional = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // The option may stand anywhere and does not use up a position. An empty first argument keeps
    // the built-in path but still takes its place, so an empty string followed by 3 means the
    // default program with 3 runs. A count that is not a number becomes 1.
    if (a == "--frame" && i + 1 < argc)
      only = argv[++i];
    else if (positional++ == 0 && !a.empty())
      path = a;
    else if (positional == 2)
      runs = std::max(1, std::atoi(a.c_str()));
  }
  bench::TempDir tempDir("quilvex-speed");
  if (!tempDir.ok()) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string& dir = tempDir.path();
  const int width = 1920, height = 1080;
  // hardware_concurrency may return 0 when the count is unknown.
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const bench::TracerProgram cli = bench::ProbeTracer(path, dir);
  if (!cli.error.empty()) {
    std::printf("FAIL: the program does not run: %s\n", cli.error.c_str());
    return 1;
  }

  std::string busySource;
  std::vector<Frame> frames;
  if (!MakeFrames(dir, width, height, frames, busySource)) return 1;
  std::printf("quilvex speed and memory, %dx%d frames, %d processors; busy frame: %s\n", width,
              height, cores, busySource.c_str());
  std::printf(
      "command: %s --scale S --turdsize 2 --alphamax 1.0 --opttolerance 0.2 -j T [--binary]\n"
      "IN -g -o OUT; whole process: median of %d runs of each, grey-aware and --binary taking\n"
      "turns; stages: best of %d runs in process.\n"
      "Frames: text page and large shapes are antialiased (exact coverage); busy frame is\n"
      "ffmpeg's mandelbrot thresholded, mandelbrot grey the same frame's luma; testsrc2 is\n"
      "ffmpeg's testsrc2 thresholded, testsrc2 grey its luma. The first table is the\n"
      "grey-aware (default) run; targets: time as shown, peak <= 64 MiB, a whole output.\n\n",
      path.c_str(), runs, std::max(1, runs / 2));
  std::printf("%-16s %5s %7s %9s %9s %8s %6s |", "frame", "scale", "threads", "total ms", "target",
              "peak MiB", "ok");
  for (const char* name : kStageNames) std::printf(" %7.7s", name);
  std::printf("  %-9s %s\n", "bound by", "outlines/segments");
  const std::string out = dir + "/out.pgm";
  int missed = 0;
  std::vector<Comparison> comparisons;
  for (const Frame& frame : frames) {
    // Matches any part of the name, so testsrc2 selects both of its frames. The filter applies
    // here, after all the frames have been made.
    if (!only.empty() && std::string(frame.name).find(only) == std::string::npos) continue;
    for (double scale : {1.0, 4.0, 10.0}) {
      for (int threads : {cores, 1}) {
        std::vector<ProcessRun> results[2];
        bool complete[2] = {true, true};
        for (int r = 0; r < runs; ++r) {
          // The modes alternate within each round, so a slow spell on the machine tends to fall on
          // both rather than tilt the ratio.
          for (int m = 0; m < 2; ++m) {
            const ProcessRun run =
                RunCli(self, cli, m == 0 ? bench::Mode::GreyAware : bench::Mode::Binary, frame.path,
                       out, scale, threads);
            // Checked at once, since the next run writes to the same path. Testing run.ok first
            // keeps a file left by an earlier run from passing for the output of a failed one.
            if (r == 0) complete[m] = run.ok && OutputComplete(out, width, height, scale);
            results[m].push_back(run);
          }
        }
        const RunFigures grey = Summarise(results[0], complete[0]);
        const RunFigures binary = Summarise(results[1], complete[1]);
        comparisons.push_back({frame.name,
                               scale,
                               threads,
                               {grey.best, binary.best},
                               {grey.peakMiB, binary.peakMiB},
                               grey.ok && binary.ok});
        // At scale 1 the frame's own target holds, and a single thread is allowed 2.5 times as
        // long: the text page's 120 ms becomes 300. At scale 10 the limit is 2000 ms for any frame
        // and thread count, and scale 4 has none. A target of 0 stays 0 when multiplied, so it
        // still means no limit.
        double target = scale == 1.0 ? frame.target1 : (scale == 10.0 ? 2000 : 0);
        if (scale == 1.0 && threads == 1) target *= 2.5;
        const bool inTime = target == 0 || grey.median <= target;
        const bool inMemory = grey.peakMiB <= 64;
        missed += !(inTime && inMemory && grey.ok);
        Stages s = TimeStages(frame.path, out, scale, threads, std::max(1, runs / 2));
        // The bound is the longest stage of a run, TraceBitmap's whole left out.
        int bound = 0;
        for (int i = 0; i < kStageCount; ++i)
          if (!IsWholeTrace(i) && *StageField(s, i) > *StageField(s, bound)) bound = i;
        char targetText[32] = "-";
        if (target > 0)
          std::snprintf(targetText, sizeof targetText, "<=%.0f%s", target, inTime ? "" : " NO");
        std::printf("%-16s %5.0f %7d %9.1f %9s %7.1f%s %6s |", frame.name, scale, threads,
                    grey.median, targetText, grey.peakMiB, inMemory ? " " : "!",
                    grey.ok ? "yes" : "FAIL");
        for (int i = 0; i < kStageCount; ++i) std::printf(" %7.1f", *StageField(s, i));
        std::printf("  %-9s %zu/%zu\n", kStageNames[bound], s.outlines, s.segments);
        // Shows each row as soon as it is done, even when the output goes to a file or a pipe.
        std::fflush(stdout);
      }
    }
  }
  std::printf(
      "\nstages (ms, in this process): read = file to bitmap; decompose = boundary paths;\n"
      "polygon, adjust, smooth, join = the curve stages run one after another over all\n"
      "paths as --binary runs them (smooth takes in fitting to the pixels and matching the\n"
      "area); trace = TraceBitmap whole with --binary (decompose to join, for comparison);\n"
      "grey = TraceBitmap whole reading the greys, as the default run does, so that grey -\n"
      "trace is what the greys cost; render = the grey tracing's greymap rows in memory;\n"
      "write = the rows to the file on top of rendering.\n");
  PrintComparisons(comparisons, cli, missed);
  std::printf("\nruns missing a target (time, ratio, 64 MiB, or a complete output): %d\n", missed);
  return 0;
}
