// The fidelity cases as today's binary inputs, through the program: reading
// the greys must change nothing on a picture that has none, and binary
// fidelity must not fall below the last stop's.
#include <cstdio>

#include "grey_bench.h"
#include "grey_pictures.h"
#include "last_stop.h"
#include "render/render.h"

namespace bench {

namespace {

// Serves twice: as the scores of one case at one scale, and in the report as the running sum over
// a group, where `same` is not used.
struct ScaleResult {
  Score traced[2];  // grey-aware, --binary
  Score nearest;
  bool same = true;  // the two outputs are byte for byte equal
};

// While `ok` holds after the parallel run, `scales` has one entry per setup.scales, in that order.
// A failed case may have fewer, so test `ok` before indexing.
struct CaseResult {
  std::vector<ScaleResult> scales;
  bool ok = true;
};

}  // namespace

// Traces the selected cases in parallel, then sums them by scale and group in a serial pass.
// Returns the number of missed targets and adds the number checked to `targets`, which is not
// reset, so a caller can total several parts. A selected group counts one target per scale for
// equal outputs, and a second one where a last-stop ratio exists.
int BinarySetPart(const BenchSetup& setup, const std::vector<Group>& groups, int& targets) {
  std::printf(
      "\n== binary set\n"
      "The binary fidelity inputs (exact coverage thresholded at one half), traced at scale\n"
      "k, gamma 1, grey-aware and with --binary. err: mean absolute error in grey levels\n"
      "against the exact picture k times larger; nn: nearest-neighbour upscaling; ratio:\n"
      "err / err(nn), as in tracer_fidelity_bench; last: the last stop's ratio. differ:\n"
      "cases whose two outputs are not byte for byte equal.\n"
      "Targets: both ratios <= last + %.2f; no case differs.\n\n",
      kLastStopSlack);
  std::printf("%-18s %2s %5s %8s %8s %8s %7s %7s %7s %6s  %s\n", "group", "k", "cases", "err grey",
              "err bin", "err nn", "r grey", "r bin", "last", "differ", "targets");
  const std::vector<BenchCase> cases = SelectedCases(setup, groups);
  std::vector<CaseResult> results(cases.size());
  Failures failures;
  // Each call writes only to results[i], sized beforehand, so the results need no lock. The
  // exchange files are named by worker, not by case, so parallel workers do not overwrite each
  // other's pictures and a worker reuses its own.
  ForEachParallel(static_cast<int>(cases.size()), setup.workers, [&](int i, int worker) {
    const Tracing& shape = groups[cases[i].group].shapes[cases[i].index];
    const std::string& name = groups[cases[i].group].name;
    CaseResult& r = results[i];
    const GreyFrame binary = BinaryPicture(RenderCoverage(shape, 1), shape.width, shape.height);
    const std::string in = setup.WorkerFile(worker, "in.pgm");
    const std::string out = setup.WorkerFile(worker, "out.pgm");
    if (!WritePgm(binary, in)) {
      failures.Add(name, "cannot write " + in);
      r.ok = false;
      return;
    }
    for (int k : setup.scales) {
      ScaleResult s;
      const std::vector<float> truth = RenderCoverage(shape, k);
      GreyFrame traced[2];
      // Index 0 is grey-aware and 1 is --binary, here and in the report. The first failure ends
      // the loop, so a case adds at most one message.
      for (int m = 0; m < 2 && r.ok; ++m) {
        std::string error;
        r.ok = TraceGreymap(setup, m == 0 ? Mode::GreyAware : Mode::Binary, in, k, out, traced[m],
                            error);
        // The comparison pairs pixels of two pictures, so the sizes have to agree first. A 20 x 30
        // shape at scale 4 needs 80 x 120 = 9600 greys.
        if (r.ok && traced[m].grey.size() != truth.size()) {
          r.ok = false;
          error = "output of the wrong size";
        }
        if (!r.ok)
          failures.Add(name, error);
        else
          s.traced[m] = Compare(traced[m], truth);
      }
      if (!r.ok) return;
      s.same = traced[0].grey == traced[1].grey;
      s.nearest = Compare(NearestUpscale(binary, k), truth);
      r.scales.push_back(s);
    }
  });
  failures.Report("binary set");

  int missed = 0;
  for (std::size_t s = 0; s < setup.scales.size(); ++s) {
    const int k = setup.scales[s];
    for (std::size_t g = 0; g < groups.size(); ++g) {
      if (!setup.Selected(groups[g].name)) continue;
      ScaleResult t;
      int count = 0, differ = 0;
      for (std::size_t i = 0; i < cases.size(); ++i) {
        // The `ok` test has to precede the scales[s] access below. Failed cases enter neither the
        // count nor the means; they appear in the failure report instead.
        if (cases[i].group != static_cast<int>(g) || !results[i].ok) continue;
        const ScaleResult& c = results[i].scales[s];
        ++count;
        differ += !c.same;
        for (int m = 0; m < 2; ++m) t.traced[m].Add(c.traced[m]);
        t.nearest.Add(c.nearest);
      }
      const double nn = t.nearest.Mae();
      // Ratio of the group's means, not the mean of the cases' ratios, so a case where upscaling
      // has hardly any error cannot dominate.
      const double ratio[2] = {t.traced[0].Mae() / nn, t.traced[1].Mae() / nn};
      const double last = LastStop(groups[g].name, k);
      std::printf("%-18s %2d %5d %8.3f %8.3f %8.3f %7.3f %7.3f", groups[g].name.c_str(), k, count,
                  t.traced[0].Mae(), t.traced[1].Mae(), nn, ratio[0], ratio[1]);
      // A negative value means no ratio is on record for this group and scale; then only the
      // equality target is counted.
      if (last >= 0) {
        const bool within = ratio[0] <= last + kLastStopSlack && ratio[1] <= last + kLastStopSlack;
        ++targets;
        missed += !within;
        std::printf(" %7.3f %6d  ratios %s", last, differ, PassText(within));
      } else {
        std::printf(" %7s %6d  ratios -", "-", differ);
      }
      ++targets;
      missed += differ > 0;
      std::printf(", same %s\n", PassText(differ == 0));
    }
  }
  std::printf("binary set: %d of %d targets missed\n", missed, targets);
  return missed;
}

}  // namespace bench
