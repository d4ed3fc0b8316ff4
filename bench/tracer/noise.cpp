// The grey inputs with Gaussian noise: reading the greys must not trade the
// binary tracing's steadiness for wiggles.
#include <cmath>
#include <cstdio>

#include "grey_bench.h"
#include "grey_pictures.h"
#include "render/render.h"

namespace bench {

namespace {

// The length is given separately in kSigmaCount, which sizes the arrays below and bounds the
// loops, so the two must be changed together.
const double kSigmas[] = {2, 4, 8};
constexpr int kSigmaCount = 3;

struct Traced {
  Score score;
  long cubics = 0;
};

// The clean count is kept once per case, as it does not depend on sigma. When ok is false the
// entries may be partly filled and are left out of the totals.
struct CaseResult {
  Traced traced[kSigmaCount][2];  // [sigma][grey-aware, --binary]
  long cleanCubics = 0;           // grey-aware on the picture without noise
  bool ok = true;
};

// Sums over cases for one sigma. The scores are added up before Mae is taken, so a line is not an
// average of per-case averages.
struct Totals {
  Traced traced[2];
  long cleanCubics = 0;
  int cases = 0;
};

// The SVG of `input`, for its number of cubic segments.
bool CountSvgCubics(const BenchSetup& setup, Mode mode, const std::string& input,
                    const std::string& output, long& cubics, std::string& error) {
  // Leaves cubics untouched on failure. The output argument is the path the tracer writes to, and
  // the text comes back in svg.
  std::string svg;
  if (!TraceSvg(setup, mode, input, output, svg, error)) return false;
  cubics = CountCubics(svg);
  return true;
}

// Prints the verdicts but counts nothing, as group lines are for information. The two comparisons
// are repeated in NoisePart for the totals, so a new limit must be set in both places. For 1000
// binary cubics, 1050 grey-aware ones pass and 1150 do not.
void PrintLine(const std::string& name, double sigma, const Totals& t) {
  const double grey = t.traced[0].score.Mae(), binary = t.traced[1].score.Mae();
  const double g = static_cast<double>(t.traced[0].cubics);
  const double b = static_cast<double>(t.traced[1].cubics);
  const bool maeOk = grey <= binary, cubicsOk = g <= 1.1 * b;
  const double clean = static_cast<double>(t.cleanCubics);
  std::printf(
      "%-18s %5.0f %5d %8.3f %8.3f %6.3f %9.0f %9.0f %6.3f %9.0f %6.3f  MAE %s, cubics %s\n",
      name.c_str(), sigma, t.cases, grey, binary, grey / binary, g, b, g / b, clean, g / clean,
      PassText(maeOk), PassText(cubicsOk));
}

}  // namespace

// Returns the number of missed targets and adds the number checked to targets, which belongs to
// the caller.
int NoisePart(const BenchSetup& setup, const std::vector<Group>& groups, int& targets) {
  // Only the first of the chosen scales is measured here.
  const int k = setup.scales.front();
  std::printf(
      "\n== noise\n"
      "The full-contrast grey inputs with Gaussian noise of sigma grey levels added (fixed\n"
      "seeds; rounded, held within 0..255), traced grey-aware (grey) and with --binary (bin)\n"
      "on the same noisy picture. MAE: mean absolute error in grey levels against the exact\n"
      "picture at scale %d, gamma 1. Cubics: cubic segments in the SVG output (-s).\n"
      "Clean: grey-aware cubics on the same picture without noise, and noisy / clean.\n"
      "Targets, for each sigma over all cases (the group lines are for information):\n"
      "MAE(grey) <= MAE(bin); cubics(grey) at most 10%% over cubics(bin), since noise\n"
      "must add no wiggles (fewer count as a pass: the greys draw straight edges and\n"
      "corners where the lattice has runs of curves).\n\n",
      k);
  std::printf("%-18s %5s %5s %8s %8s %6s %9s %9s %6s %9s %6s\n", "group", "sigma", "cases",
              "MAE grey", "MAE bin", "g/bin", "cub grey", "cub bin", "g/bin", "cub clean", "g/cln");
  const std::vector<BenchCase> cases = SelectedCases(setup, groups);
  // Matches cases index by index; the summing loops below rely on that to find a result's group.
  std::vector<CaseResult> results(cases.size());
  Failures failures;
  ForEachParallel(static_cast<int>(cases.size()), setup.workers, [&](int i, int worker) {
    const Tracing& shape = groups[cases[i].group].shapes[cases[i].index];
    const std::string& name = groups[cases[i].group].name;
    CaseResult& r = results[i];
    // Kept for the whole job, because each sigma adds its noise to this picture and not to the one
    // already made noisy.
    const GreyFrame clean =
        GreyPicture(RenderCoverage(shape, 1), shape.width, shape.height, kFullContrast);
    // The reference has no noise, so the MAE includes whatever noise the tracing lets through.
    const std::vector<float> truth = RenderCoverage(shape, k);
    const std::string in = setup.WorkerFile(worker, "in.pgm");
    const std::string out = setup.WorkerFile(worker, "out.pgm");
    const std::string svg = setup.WorkerFile(worker, "out.svg");
    std::string error0;
    // The clean picture has to be traced before the loop, which overwrites the same input file. An
    // empty error0 afterwards means that the writing failed, since the tracer was never run.
    if (!WritePgm(clean, in) ||
        !CountSvgCubics(setup, Mode::GreyAware, in, svg, r.cleanCubics, error0)) {
      failures.Add(name, error0.empty() ? "cannot write " + in : error0);
      r.ok = false;
    }
    for (int s = 0; s < kSigmaCount && r.ok; ++s) {
      // A seed of its own for every case and sigma, whatever is filtered out.
      const std::uint32_t seed =
          7919u * static_cast<std::uint32_t>(cases[i].group * 1000 + cases[i].index) +
          static_cast<std::uint32_t>(kSigmas[s]);
      if (!WritePgm(WithNoise(clean, kSigmas[s], seed), in)) {
        failures.Add(name, "cannot write " + in);
        r.ok = false;
        break;
      }
      // Both modes read the file just written, so they meet exactly the same noise and their
      // difference is due to the mode.
      for (int m = 0; m < 2 && r.ok; ++m) {
        const Mode mode = m == 0 ? Mode::GreyAware : Mode::Binary;
        GreyFrame traced;
        std::string error;
        // Two runs are needed: the greymap gives the error and the SVG the number of cubics. The
        // second is skipped when the first fails, which keeps the first message.
        r.ok = TraceGreymap(setup, mode, in, k, out, traced, error) &&
               CountSvgCubics(setup, mode, in, svg, r.traced[s][m].cubics, error);
        if (r.ok && traced.grey.size() != truth.size()) {
          r.ok = false;
          error = "output of the wrong size";
        }
        if (!r.ok)
          failures.Add(name, error);
        else
          r.traced[s][m].score = Compare(traced, truth);
      }
    }
  });
  failures.Report("noise");

  int missed = 0;
  for (int s = 0; s < kSigmaCount; ++s) {
    Totals all;
    for (std::size_t g = 0; g < groups.size(); ++g) {
      if (!setup.Selected(groups[g].name)) continue;
      Totals t;
      for (std::size_t i = 0; i < cases.size(); ++i) {
        // A failed case is left out of both modes and of the clean count alike, so the ratios
        // compare the same set of pictures.
        if (cases[i].group != static_cast<int>(g) || !results[i].ok) continue;
        ++t.cases;
        t.cleanCubics += results[i].cleanCubics;
        for (int m = 0; m < 2; ++m) {
          t.traced[m].score.Add(results[i].traced[s][m].score);
          t.traced[m].cubics += results[i].traced[s][m].cubics;
        }
      }
      all.cases += t.cases;
      all.cleanCubics += t.cleanCubics;
      for (int m = 0; m < 2; ++m) {
        all.traced[m].score.Add(t.traced[m].score);
        all.traced[m].cubics += t.traced[m].cubics;
      }
      PrintLine(groups[g].name, kSigmas[s], t);
    }
    // Two targets for each sigma, the error and the cubics, six in all. They are judged on the sum
    // over the selected groups, so a single group may be worse without a miss.
    targets += 2;
    const double grey = all.traced[0].score.Mae(), binary = all.traced[1].score.Mae();
    const double g = static_cast<double>(all.traced[0].cubics);
    const double b = static_cast<double>(all.traced[1].cubics);
    // Each comparison adds 0 or 1. These are the opposites of the tests in PrintLine, so equal
    // errors count as a pass in both.
    missed += (grey > binary) + (g > 1.1 * b);
    PrintLine("all cases", kSigmas[s], all);
  }
  std::printf("noise: %d of %d targets missed\n", missed, targets);
  return missed;
}

}  // namespace bench
