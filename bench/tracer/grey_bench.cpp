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

#include "level_set.h"

namespace bench {

// Flattens the selected groups into one list, so a parallel loop needs a single index. Groups keep
// their order and so do the shapes within them. The entries are positions in `groups` and mean
// nothing with another vector.
std::vector<BenchCase> SelectedCases(const BenchSetup& setup, const std::vector<Group>& groups) {
  std::vector<BenchCase> cases;
  for (std::size_t g = 0; g < groups.size(); ++g)
    if (setup.Selected(groups[g].name))
      for (std::size_t i = 0; i < groups[g].shapes.size(); ++i)
        cases.push_back({static_cast<int>(g), static_cast<int>(i)});
  return cases;
}

bool TraceGreymap(const BenchSetup& setup, Mode mode, const std::string& input, double scale,
                  const std::string& output, GreyFrame& result, std::string& error) {
  return TraceGreymapWith(setup.tracer, mode, input, scale, output, result, error);
}

// Runs the program, waits for its result and reads the greymap from `output`. `result` is to be
// used only on true; on false `error` holds either the run's own message or the name of the output
// that could not be read.
bool TraceGreymapWith(const TracerProgram& program, Mode mode, const std::string& input,
                      double scale, const std::string& output, GreyFrame& result,
                      std::string& error) {
  const RunResult run = RunProgram(program.path, GreymapArgs(program, mode, input, scale, output));
  if (!run.ok) {
    error = run.message;
    return false;
  }
  if (!ReadPgm(output, result)) {
    error = "unreadable output " + output;
    return false;
  }
  // Callers reuse one output name for run after run, so a picture already read is removed and
  // cannot pass for the result of a later run.
  std::remove(output.c_str());
  return true;
}

bool TraceSvg(const BenchSetup& setup, Mode mode, const std::string& input,
              const std::string& output, std::string& svg, std::string& error) {
  std::vector<std::string> args{input, "-s", "-j", "1"};
  for (std::string& a : ModeArgs(setup.tracer, mode)) args.push_back(std::move(a));
  args.push_back("-o");
  args.push_back(output);
  const RunResult run = RunProgram(setup.tracer.path, args);
  // The file is read only after a successful run, so run.ok tells below which of the two steps
  // failed.
  if (!run.ok || !ReadText(output, svg)) {
    error = run.ok ? "unreadable output " + output : run.message;
    return false;
  }
  std::remove(output.c_str());
  return true;
}

// Both tracings go through the same `output` path one after the other, which works because
// TraceGreymap removes the file once read. When the second tracing fails, scores[0] is already
// filled in, so callers must drop all three scores on false.
bool ScoreThree(const BenchSetup& setup, const std::string& input, const GreyFrame& luma, int k,
                const std::vector<float>& truth, const std::string& output, Score scores[3],
                std::string& error) {
  for (int m = 0; m < 2; ++m) {
    GreyFrame traced;
    if (!TraceGreymap(setup, m == 0 ? Mode::GreyAware : Mode::Binary, input, k, output, traced,
                      error))
      return false;
    if (traced.grey.size() != truth.size()) {
      error = "output of the wrong size";
      return false;
    }
    scores[m] = Compare(traced, truth);
  }
  scores[2] = Compare(LevelSetBaseline(luma, k), truth);
  return true;
}

// A failed target adds to both counters of its set: a held-out miss raises heldTargets and
// heldMissed by one and leaves the tuned pair alone. No lock is taken, so call it from one thread,
// after the parallel work is done.
bool Tally::Check(bool pass, bool heldOut) {
  (heldOut ? heldTargets : targets) += 1;
  (heldOut ? heldMissed : missed) += !pass;
  return pass;
}

void Failures::Add(const std::string& what, const std::string& error) {
  // Workers report from several threads at once. The lock keeps count and first_ in step, and the
  // failure kept is the first to arrive, not the one with the lowest case number.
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
      "                         [--invariant] [--faces] [--soft] [--corners] [--locality]\n"
      "                         [--reference PATH] [--group TEXT] [--k 4|8] [-j N]\n"
      "                         [--per-frame] [--dump DIR] [--arg OPTION]...\n"
      "  QUILVEX        the program to measure (default: the one built beside this bench)\n"
      "  --grey ...     run only these parts (default: all): grey fidelity, motion, noise,\n"
      "                 binary inputs, solid interiors, small text in many faces, soft and\n"
      "                 JPEG inputs, rounded corners, locality\n"
      "  --reference PATH  today's quilvex, to hold uniform pictures byte for byte and\n"
      "                 sharp pictures' error to it (without it, those are not checked)\n"
      "  --group TEXT   only the groups and motion sequences whose name holds TEXT\n"
      "  --k N          only this scale in the fidelity tables (default: 4 and 8; the soft\n"
      "                 inputs use the first)\n"
      "  -j N           tracer processes at once (default: one per processor)\n"
      "  --per-frame    print the motion figures of every frame too\n"
      "  --dump DIR     leave the corners part's tuned cases in DIR: each input, its truth\n"
      "                 and tracing at every k, and every corner's figures (corners.txt)\n"
      "  --arg OPTION   give OPTION to every tracing (repeat for more, e.g. --arg -a\n"
      "                 --arg 1.2)\n");
}

// The parts asked for on the command line. A new part needs its flag here, in Any and All, and in
// the table of ParseOptions; without Any, asking for it alone would run everything.
struct Parts {
  bool grey = false, motion = false, noise = false, binarySet = false, invariant = false;
  bool faces = false, soft = false, corners = false, locality = false;
  bool Any() const {
    return grey || motion || noise || binarySet || invariant || faces || soft || corners ||
           locality;
  }
  void All() {
    grey = motion = noise = binarySet = invariant = faces = soft = corners = locality = true;
  }
};

// Options; false (after printing why) when they make no sense.
bool ParseOptions(int argc, char** argv, bench::BenchSetup& setup, Parts& parts,
                  std::string& program, std::string& reference, std::vector<std::string>& extra,
                  bool& help) {
  const std::pair<const char*, bool Parts::*> flags[] = {
      {"--grey", &Parts::grey},           {"--motion", &Parts::motion},
      {"--noise", &Parts::noise},         {"--binary-set", &Parts::binarySet},
      {"--invariant", &Parts::invariant}, {"--faces", &Parts::faces},
      {"--soft", &Parts::soft},           {"--corners", &Parts::corners},
      {"--locality", &Parts::locality}};
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // An option that needs a value but comes last matches none of the branches below. It starts
    // with a dash, so it ends in the usage text: a closing \"--k\" is refused rather than read
    // past argv.
    const bool hasValue = i + 1 < argc;
    bool flag = false;
    // One assignment sets both the part's member and `flag`, which then skips the option branches.
    for (const auto& [name, member] : flags)
      if (a == name) flag = parts.*member = true;
    if (flag) continue;
    if ((a == "--group" || a == "--only") && hasValue) {
      setup.only = argv[++i];
    } else if (a == "--reference" && hasValue) {
      reference = argv[++i];
    } else if (a == "--k" && hasValue) {
      // Each --k adds a scale, so \"--k 4 --k 8\" gives both. atoi turns a word into 0, which the
      // range check refuses.
      setup.scales.push_back(std::atoi(argv[++i]));
      if (setup.scales.back() < 1 || setup.scales.back() > 10) {
        std::printf("--k takes a scale from 1 to 10\n");
        return false;
      }
    } else if (a == "--dump" && hasValue) {
      setup.dump = argv[++i];
    } else if (a == "--per-frame") {
      setup.perFrame = true;
    } else if (a == "--arg" && hasValue) {
      extra.push_back(argv[++i]);
    } else if (a == "-j" && hasValue) {
      // Zero, a negative number or a word all end up as one worker.
      setup.workers = std::max(1, std::atoi(argv[++i]));
    } else if (a == "-h" || a == "--help") {
      // Help wins at once: the arguments after it are not looked at, while a wrong option before
      // it has already ended the parse.
      help = true;
      return true;
    } else if (!a.empty() && a[0] != '-') {
      // A bare word is the program to measure; with several, the last one counts.
      program = a;
    } else {
      Usage();
      return false;
    }
  }
  return true;
}

}  // namespace

// Sets up the programs and the pictures, runs the chosen parts in a fixed order and prints the
// totals. It returns 2 for bad options and 1 when the temporary directory or a program cannot be
// used. Missed targets show only in the printed text and leave the exit code at 0.
int main(int argc, char** argv) {
  bench::BenchSetup setup;
  std::string program = QUILVEX_CLI_PATH, reference;
  // hardware_concurrency may return 0 when the count is unknown, hence the floor of one.
  setup.workers = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::vector<std::string> extra;
  Parts parts;
  bool help = false;
  if (!ParseOptions(argc, argv, setup, parts, program, reference, extra, help)) return 2;
  if (help) {
    Usage();
    return 0;
  }
  // Naming no part means all of them, so this has to follow the parsing and precede each use of
  // `parts`.
  if (!parts.Any()) parts.All();
  if (setup.scales.empty()) setup.scales = {4, 8};

  bench::TempDir dir("quilvex-grey");
  if (!dir.ok()) {
    std::perror("mkdtemp");
    return 1;
  }
  // The directory is set before the probes, which are given it, and `dir` stays alive until main
  // ends because the parts put their files there.
  setup.dir = dir.path();
  setup.tracer = bench::ProbeTracer(program, setup.dir);
  std::printf("quilvex grey-level bench: %s, %d tracer processes at once\n", program.c_str(),
              setup.workers);
  if (!setup.tracer.error.empty()) {
    std::printf("FAIL: the program does not run: %s\n", setup.tracer.error.c_str());
    return 1;
  }
  // The extra options are added after the probe, whose result replaces the whole struct and would
  // wipe them.
  setup.tracer.extra = extra;
  if (!reference.empty()) {
    setup.reference = bench::ProbeTracer(reference, setup.dir);
    if (!setup.reference.error.empty()) {
      std::printf("FAIL: the reference does not run: %s\n", setup.reference.error.c_str());
      return 1;
    }
    setup.reference.extra = extra;
    std::printf("reference: %s\n", reference.c_str());
  }
  std::string options;
  for (const std::string& e : extra) options += " " + e;
  std::printf("tracing: IN -g --scale K --gamma 1 -j 1%s -o OUT, grey-aware and with --binary\n",
              options.c_str());
  if (!setup.tracer.knowsBinary)
    std::printf(
        "this program knows no --binary (\"unknown option\"): it traces the thresholded\n"
        "picture only, so the grey-aware and the --binary columns are both that tracing\n");
  // Output to a file or pipe is buffered in blocks; flushing here and after the parts lets a long
  // run be followed.
  std::fflush(stdout);

  std::vector<bench::Group> groups, faceGroups;
  // The pictures are built only when a chosen part uses them. A part that reads `groups` must be
  // named in this condition, or it gets an empty list.
  if (parts.grey || parts.noise || parts.binarySet || parts.invariant || parts.soft ||
      parts.locality)
    groups = bench::FidelityGroups();
  // The motion part takes no groups but is listed here because the faces are opened into `setup`,
  // which it does receive.
  if (parts.faces || parts.soft || parts.motion || parts.locality) {
    setup.faces = bench::OpenFaces();
    faceGroups = bench::FaceGroups(setup.faces, false);
    for (bench::Group& g : bench::FaceGroups(setup.faces, true)) faceGroups.push_back(std::move(g));
  }
  bench::Tally tally;
  // Fits the parts that return their misses and count their targets through a reference to the
  // shared tally. `checked` starts at 0 for each part, and the sums go to the tuned counters: 2
  // misses of 9 add 2 to missed and 9 to targets. The captures are references, so `groups` must be
  // filled before the first call.
  auto part = [&](int (*run)(const bench::BenchSetup&, const std::vector<bench::Group>&, int&)) {
    int checked = 0;
    tally.missed += run(setup, groups, checked);
    tally.targets += checked;
    std::fflush(stdout);
  };
  if (parts.grey) part(bench::GreyFidelityPart);
  if (parts.motion) bench::MotionPart(setup, tally);
  std::fflush(stdout);
  if (parts.noise) part(bench::NoisePart);
  if (parts.binarySet) part(bench::BinarySetPart);
  if (parts.invariant) part(bench::InvariantPart);
  if (parts.faces) bench::FacesPart(setup, faceGroups, tally);
  std::fflush(stdout);
  if (parts.soft) {
    // Works on a copy, since the locality part below still needs `groups` without the face and
    // shape groups added here.
    std::vector<bench::Group> all = groups;
    all.insert(all.end(), faceGroups.begin(), faceGroups.end());
    for (bench::Group& g : bench::ShapeGroups(bench::kHeldOutShapeSeed, true))
      all.push_back(std::move(g));
    bench::SoftPart(setup, all, tally);
    std::fflush(stdout);
  }
  if (parts.corners) bench::CornersPart(setup, tally);
  std::fflush(stdout);
  if (parts.locality) {
    std::vector<bench::Group> uniform = groups;
    uniform.insert(uniform.end(), faceGroups.begin(), faceGroups.end());
    bench::LocalityPart(setup, uniform, tally);
  }
  std::printf("\ntargets missed: %d of %d\n", tally.missed, tally.targets);
  std::printf("held out: targets missed: %d of %d\n", tally.heldMissed, tally.heldTargets);
  return 0;
}
