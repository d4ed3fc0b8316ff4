// Solid interiors: at scale 1, a pixel deep inside the thresholded input's
// ink or paper comes out solid, whatever the curves do near the boundary.
#include <cstdio>

#include "grey_bench.h"
#include "grey_pictures.h"
#include "render/render.h"

namespace bench {

namespace {

// Run 0 traces the binary input, 1 and 2 the grey one, and 2 alone uses --binary. The names below
// and the tests on `run` in the loop depend on this order.
constexpr int kRuns = 3;
const char* const kRunNames[kRuns] = {"binary input", "grey, grey-aware", "grey, --binary"};

// One per case, filled by a single job. A case that fails in any run is dropped from the counts of
// all three.
struct CaseResult {
  long breaks[kRuns] = {};
  bool ok = true;
};

}  // namespace

int InvariantPart(const BenchSetup& setup, const std::vector<Group>& groups, int& targets) {
  std::printf(
      "\n== solid interiors\n"
      "Rendered at scale 1, every pixel whose 5 x 5 neighbourhood in the thresholded input\n"
      "is all ink (all paper; the outside is paper) must come out 0 (255). Traced: the\n"
      "binary input (grey-aware, the default), and the full-contrast grey input grey-aware\n"
      "and with --binary; both threshold to the binary input. Printed: cases/pixels that\n"
      "break it. Target: none, in every group and tracing.\n\n");
  std::printf("%-18s %5s", "group", "cases");
  for (const char* name : kRunNames) std::printf(" %18s", name);
  std::printf("  targets\n");
  const std::vector<BenchCase> cases = SelectedCases(setup, groups);
  std::vector<CaseResult> results(cases.size());
  Failures failures;
  ForEachParallel(static_cast<int>(cases.size()), setup.workers, [&](int i, int worker) {
    const Tracing& shape = groups[cases[i].group].shapes[cases[i].index];
    const std::string& name = groups[cases[i].group].name;
    CaseResult& r = results[i];
    const std::vector<float> low = RenderCoverage(shape, 1);
    // Both inputs come from the same coverage, and the binary one is the reference for all three
    // runs, since the grey one thresholds to it.
    const GreyFrame binary = BinaryPicture(low, shape.width, shape.height);
    const GreyFrame grey = GreyPicture(low, shape.width, shape.height, kFullContrast);
    const std::string in = setup.WorkerFile(worker, "in.pgm");
    const std::string out = setup.WorkerFile(worker, "out.pgm");
    for (int run = 0; run < kRuns && r.ok; ++run) {
      // Set in advance because the && chain stops at a failed write, before TraceGreymap could
      // give a message of its own; a failed tracing replaces this text.
      std::string error = "cannot write " + in;
      GreyFrame traced;
      r.ok =
          WritePgm(run == 0 ? binary : grey, in) &&
          TraceGreymap(setup, run == 2 ? Mode::Binary : Mode::GreyAware, in, 1, out, traced, error);
      // InteriorBreaks indexes the output with the input's width and height, so another size must
      // be caught first.
      if (r.ok && traced.grey.size() != binary.grey.size()) {
        r.ok = false;
        error = "output of the wrong size";
      }
      if (!r.ok)
        failures.Add(name, error);
      else
        r.breaks[run] = InteriorBreaks(binary, traced);
    }
  });
  failures.Report("solid interiors");

  int missed = 0;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (!setup.Selected(groups[g].name)) continue;
    int count = 0, broken[kRuns] = {};
    long pixels[kRuns] = {};
    for (std::size_t i = 0; i < cases.size(); ++i) {
      if (cases[i].group != static_cast<int>(g) || !results[i].ok) continue;
      ++count;
      for (int run = 0; run < kRuns; ++run) {
        // The first figure counts cases, the second pixels: three cases with 0, 3 and 5 breaks
        // print as 2/8.
        broken[run] += results[i].breaks[run] > 0;
        pixels[run] += results[i].breaks[run];
      }
    }
    std::printf("%-18s %5d", groups[g].name.c_str(), count);
    bool clean = true;
    for (int run = 0; run < kRuns; ++run) {
      char text[32];
      // The pair is joined first so that it can be padded as one column under its heading.
      std::snprintf(text, sizeof text, "%d/%ld", broken[run], pixels[run]);
      std::printf(" %18s", text);
      clean = clean && broken[run] == 0;
    }
    // A group is one target over all three tracings, so breaks in several of them still count as a
    // single miss.
    ++targets;
    missed += !clean;
    std::printf("  %s\n", PassText(clean));
  }
  std::printf("solid interiors: %d of %d targets missed\n", missed, targets);
  return missed;
}

}  // namespace bench
