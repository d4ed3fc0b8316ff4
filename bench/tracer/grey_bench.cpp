// How well quilvex reads the greys of continuous-tone pictures: fidelity on
// the fidelity cases drawn with exact coverage, steadiness of slowly moving
// shapes, the effect of noise, binary inputs, and solid interiors. Every
// tracing runs the program as a user would, grey-aware and with --binary.
#include "grey_bench.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace bench {

// Cases come out in group order, then shape order. The parts keep their results in a vector
// parallel to this one, so a position here identifies a case throughout a part.
std::vector<BenchCase> SelectedCases(const BenchSetup& setup, const std::vector<Group>& groups) {
  std::vector<BenchCase> cases;
  for (std::size_t g = 0; g < groups.size(); ++g)
    if (setup.Selected(groups[g].name))
      for (std::size_t i = 0; i < groups[g].shapes.size(); ++i)
        cases.push_back({static_cast<int>(g), static_cast<int>(i)});
  return cases;
}

// Fails either when the program does not run properly or when its output cannot be read as a PGM;
// `error` is set only then. The output is deleted once read, so a worker's next tracing, which
// reuses the name, cannot pick up this picture by mistake.
bool TraceGreymap(const BenchSetup& setup, Mode mode, const std::string& input, double scale,
                  const std::string& output, GreyFrame& result, std::string& error) {
  const RunResult run =
      RunProgram(setup.tracer.path, GreymapArgs(setup.tracer, mode, input, scale, output));
  if (!run.ok) {
    error = run.message;
    return false;
  }
  if (!ReadPgm(output, result)) {
    error = "unreadable output " + output;
    return false;
  }
  std::remove(output.c_str());
  return true;
}

// Workers call this concurrently, so the lock covers both the count and the text. The failure kept
// is the first to arrive, which need not be that of the lowest case.
void Failures::Add(const std::string& what, const std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (count++ == 0) first_ = what + ": " + error;
}

void Failures::Report(const char* part) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (count > 0)
    std::printf("FAIL: %s: %d runs failed and their cases are left out; the first: %s\n", part,
                count, first_.c_str());
}

}  // namespace bench

namespace {

void Usage() {
  std::printf(
      "usage: tracer_grey_bench [QUILVEX] [--grey] [--motion] [--noise] [--binary-set]\n"
      "                         [--invariant] [--group TEXT] [--k 4|8] [-j N]\n"
      "                         [--per-frame] [--arg OPTION]...\n"
      "  QUILVEX        the program to measure (default: the one built beside this bench)\n"
      "  --grey ...     run only these parts (default: all)\n"
      "  --group TEXT   only the groups and motion sequences whose name holds TEXT\n"
      "  --k N          only this scale in the fidelity tables (default: 4 and 8)\n"
      "  -j N           tracer processes at once (default: one per processor)\n"
      "  --per-frame    print the motion figures of every frame too\n"
      "  --arg OPTION   give OPTION to every tracing (repeat for more, e.g. --arg -a\n"
      "                 --arg 1.2)\n");
}

}  // namespace

int main(int argc, char** argv) {
  bench::BenchSetup setup;
  std::string program = QUILVEX_CLI_PATH;
  // hardware_concurrency may return 0 when the number is unknown; one worker is the least that can
  // do the work.
  setup.workers = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::vector<std::string> extra;
  bool grey = false, motion = false, noise = false, binarySet = false, invariant = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // An option that needs a value but comes last matches none of its branches, falls through to
    // the final one and ends with the usage text and status 2.
    const bool hasValue = i + 1 < argc;
    if (a == "--grey") {
      grey = true;
    } else if (a == "--motion") {
      motion = true;
    } else if (a == "--noise") {
      noise = true;
    } else if (a == "--binary-set") {
      binarySet = true;
    } else if (a == "--invariant") {
      invariant = true;
    } else if ((a == "--group" || a == "--only") && hasValue) {
      setup.only = argv[++i];
    } else if (a == "--k" && hasValue) {
      setup.scales.push_back(std::atoi(argv[++i]));
      // atoi gives 0 for text that is no number, so this range check rejects that as well.
      if (setup.scales.back() < 1 || setup.scales.back() > 10) {
        std::printf("--k takes a scale from 1 to 10\n");
        return 2;
      }
    } else if (a == "--per-frame") {
      setup.perFrame = true;
    } else if (a == "--arg" && hasValue) {
      extra.push_back(argv[++i]);
    } else if (a == "-j" && hasValue) {
      // Zero, a negative number or plain text all end up as one worker.
      setup.workers = std::max(1, std::atoi(argv[++i]));
    } else if (a == "-h" || a == "--help") {
      Usage();
      return 0;
    } else if (!a.empty() && a[0] != '-') {
      // A bare word is the program to measure; when several are given, the last one counts.
      program = a;
    } else {
      Usage();
      return 2;
    }
  }
  // Naming no part means all of them, while naming one leaves the others off.
  if (!grey && !motion && !noise && !binarySet && !invariant)
    grey = motion = noise = binarySet = invariant = true;
  if (setup.scales.empty()) setup.scales = {4, 8};

  bench::TempDir dir("quilvex-grey");
  if (!dir.ok()) {
    std::perror("mkdtemp");
    return 1;
  }
  setup.dir = dir.path();
  setup.tracer = bench::ProbeTracer(program, setup.dir);
  std::printf("quilvex grey-level bench: %s, %d tracer processes at once\n", program.c_str(),
              setup.workers);
  if (!setup.tracer.error.empty()) {
    std::printf("FAIL: the program does not run: %s\n", setup.tracer.error.c_str());
    return 1;
  }
  // Set after the probe because ProbeTracer's result replaces the whole `tracer`, which would drop
  // options stored earlier.
  setup.tracer.extra = extra;
  std::string options;
  for (const std::string& e : extra) options += " " + e;
  std::printf("tracing: IN -g --scale K --gamma 1 -j 1%s -o OUT, grey-aware and with --binary\n",
              options.c_str());
  if (!setup.tracer.knowsBinary)
    std::printf(
        "this program knows no --binary (\"unknown option\"): it traces the thresholded\n"
        "picture only, so the grey-aware and the --binary columns are both that tracing\n");
  std::fflush(stdout);

  std::vector<bench::Group> groups;
  // The motion part takes no groups, so a run of it alone skips building them.
  if (grey || noise || binarySet || invariant) groups = bench::FidelityGroups();
  int missed = 0, targets = 0;
  // Each part starts from its own zero count, since it prints "missed of checked" from that
  // number; only afterwards is it added to the total. The flush brings a finished table out before
  // the next long part begins.
  auto part = [&](int (*run)(const bench::BenchSetup&, const std::vector<bench::Group>&, int&)) {
    int checked = 0;
    missed += run(setup, groups, checked);
    targets += checked;
    std::fflush(stdout);
  };
  if (grey) part(bench::GreyFidelityPart);
  // MotionPart has no `groups` parameter and so cannot go through `part`.
  if (motion) {
    int checked = 0;
    missed += bench::MotionPart(setup, checked);
    targets += checked;
  }
  if (noise) part(bench::NoisePart);
  if (binarySet) part(bench::BinarySetPart);
  if (invariant) part(bench::InvariantPart);
  std::printf("\ntargets missed: %d of %d\n", missed, targets);
  // Missed targets leave the status at 0: they are reported in the text only. Status 1 means the
  // bench could not start, 2 that the arguments were wrong.
  return 0;
}
