// The fidelity cases as continuous-tone inputs: each case's exact coverage
// at base size in 8 bits, at full and at low contrast, traced at scale k and
// compared with the exact picture k times larger.
#include <cstdio>

#include "grey_bench.h"
#include "grey_pictures.h"
#include "level_set.h"
#include "render/render.h"

namespace bench {

namespace {

// The order is fixed: index 0 is grey-aware, 1 is --binary and 2 the baseline. PrintLine and the
// tracing loop both rely on it.
constexpr int kTracings = 3;  // grey-aware, --binary, the level-set baseline
// Full contrast must stay first: the threshold target looks at index 0 only, and the titles of the
// tables follow the same order.
const Contrast kContrasts[] = {kFullContrast, kLowContrast};
constexpr int kContrastCount = 2;

// What one case yields. Each parallel job writes only its own element of the results, so these
// need no lock.
struct CaseScores {
  std::vector<Score> scores;  // [contrast][scale][tracing]
  long mismatched[kContrastCount] = {};
  // Once false, the case is left out of every table, even for scales that had already succeeded,
  // so all rows of a group cover the same cases.
  bool ok = true;
};

struct Totals {
  Score scores[kTracings];
  int cases = 0;
};

void PrintLegend() {
  std::printf(
      "\n== grey fidelity\n"
      "Inputs: each fidelity case as its exact coverage at base size in 8 bits: grey =\n"
      "round(255 (1 - c)), and a low-contrast set, ink 64 on paper 192: round(192 - 128 c);\n"
      "a half rounds towards the ink, so c = 1/2 (the binary input's ink) stays grey 127.\n"
      "Traced at scale k, gamma 1, and compared with the exact coverage k times larger.\n"
      "MAE: mean absolute error in grey levels; IoU: intersection over union of the pictures\n"
      "thresholded at one half. Columns: grey = grey-aware tracing, bin = --binary, lvl =\n"
      "level-set baseline (bicubic interpolation, Keys a = -0.5, of the ink 1 - grey/255;\n"
      "its one-half level set sampled 4 x 4 per output pixel, box-filtered; no tracing).\n"
      "Targets: each group MAE(grey) <= 0.8 MAE(lvl) and IoU(grey) >= IoU(lvl); overall\n"
      "(all cases' pixels together) MAE(grey) <= 0.5 MAE(bin).\n");
}

void PrintHeader() {
  std::printf("%-18s %2s %5s %8s %8s %8s %6s %6s %8s %8s %8s %s\n", "group", "k", "cases",
              "MAE grey", "MAE bin", "MAE lvl", "g/lvl", "g/bin", "IoU grey", "IoU bin", "IoU lvl",
              "target");
}

// Prints one group's line (or the overall line) and counts its targets.
void PrintLine(const std::string& name, int k, const Totals& t, bool overall, int& missed,
               int& targets) {
  // The group test asks for both a lower error and an overlap no worse than the baseline's; the
  // overall test looks at the error against --binary alone. For a group with MAE(lvl) = 2.5 the
  // limit is 0.8 * 2.5 = 2.0, so a grey MAE of 2.1 misses it whatever the IoU.
  const double grey = t.scores[0].Mae(), binary = t.scores[1].Mae(), level = t.scores[2].Mae();
  const bool pass = overall ? grey <= 0.5 * binary
                            : grey <= 0.8 * level && t.scores[0].Iou() >= t.scores[2].Iou();
  ++targets;
  missed += !pass;
  std::printf("%-18s %2d %5d %8.3f %8.3f %8.3f %6.3f %6.3f %8.4f %8.4f %8.4f %s%s\n", name.c_str(),
              k, t.cases, grey, binary, level, grey / level, grey / binary, t.scores[0].Iou(),
              t.scores[1].Iou(), t.scores[2].Iou(), PassText(pass),
              overall ? " (g/bin <= 0.5)" : "");
}

}  // namespace

int GreyFidelityPart(const BenchSetup& setup, const std::vector<Group>& groups, int& targets) {
  PrintLegend();
  const std::vector<BenchCase> cases = SelectedCases(setup, groups);
  const std::size_t scaleCount = setup.scales.size();
  const std::size_t perCase = kContrastCount * scaleCount * kTracings;
  // Flattens [contrast][scale][tracing] into one index. With two scales a case has 2 * 2 * 3 = 12
  // scores, and low contrast, first scale, baseline is (1 * 2 + 0) * 3 + 2 = 8.
  auto at = [&](int contrast, std::size_t scale, int tracing) {
    return (contrast * scaleCount + scale) * kTracings + tracing;
  };
  std::vector<CaseScores> results(cases.size());
  Failures failures;
  ForEachParallel(static_cast<int>(cases.size()), setup.workers, [&](int i, int worker) {
    const Tracing& shape = groups[cases[i].group].shapes[cases[i].index];
    CaseScores& r = results[i];
    r.scores.assign(perCase, Score{});
    const std::vector<float> low = RenderCoverage(shape, 1);
    std::vector<std::vector<float>> truths;
    // Rendered once per scale and used for both contrasts, because the truth is always coverage
    // and never depends on ink or paper.
    for (int k : setup.scales) truths.push_back(RenderCoverage(shape, k));
    // The worker number in the names keeps parallel jobs from overwriting each other's pictures.
    const std::string in = setup.WorkerFile(worker, "in.pgm");
    const std::string out = setup.WorkerFile(worker, "out.pgm");
    for (int c = 0; c < kContrastCount && r.ok; ++c) {
      const GreyFrame input = GreyPicture(low, shape.width, shape.height, kContrasts[c]);
      r.mismatched[c] = ThresholdMismatches(input, low);
      // One input file serves both modes and every scale of this contrast, so it is written
      // outside those loops.
      if (!WritePgm(input, in)) {
        failures.Add(groups[cases[i].group].name, "cannot write " + in);
        r.ok = false;
        break;
      }
      for (std::size_t s = 0; s < scaleCount && r.ok; ++s) {
        const int k = setup.scales[s];
        const std::vector<float>& truth = truths[s];
        for (int m = 0; m < 2 && r.ok; ++m) {
          GreyFrame traced;
          std::string error;
          r.ok = TraceGreymap(setup, m == 0 ? Mode::GreyAware : Mode::Binary, in, k, out, traced,
                              error);
          if (!r.ok) {
            // Compare walks the truth and indexes the traced picture with it, so the sizes have to
            // agree first.
            failures.Add(groups[cases[i].group].name, error);
          } else if (traced.grey.size() != truth.size()) {
            failures.Add(groups[cases[i].group].name, "output of the wrong size");
            r.ok = false;
          } else {
            r.scores[at(c, s, m)] = Compare(traced, truth);
          }
        }
        // The baseline works from the same 8-bit input as the tracer, not from the exact coverage.
        // It is also computed after a failed tracing, but such a case never reaches the tables.
        r.scores[at(c, s, 2)] = Compare(LevelSetBaseline(input, k), truth);
      }
    }
  });
  failures.Report("grey fidelity");

  // Thresholding the full-contrast input must give the binary input exactly.
  long mismatchedCases[kContrastCount] = {}, mismatchedPixels[kContrastCount] = {};
  // This counts inputs, not tracings, so cases whose tracing failed are included with the
  // mismatches found up to then.
  for (const CaseScores& r : results)
    for (int c = 0; c < kContrastCount; ++c) {
      mismatchedCases[c] += r.mismatched[c] > 0;
      mismatchedPixels[c] += r.mismatched[c];
    }
  int missed = 0;
  // The check is one target for the whole set, however many inputs fail it.
  ++targets;
  if (mismatchedCases[0] == 0) {
    std::printf("threshold check: all %zu inputs threshold at one half to the binary input\n",
                cases.size());
  } else {
    ++missed;
    std::printf(
        "FAIL: threshold check: %ld of %zu inputs threshold at one half to something else than\n"
        "the binary input (%ld pixels)\n",
        mismatchedCases[0], cases.size(), mismatchedPixels[0]);
  }
  // Low contrast cannot meet the check at coverage 1/2: 192 - 64 - 0.5 = 127.5 is rounded up to
  // 128, which thresholds to paper while the binary input has ink. Hence it is printed but sets no
  // target.
  std::printf(
      "low contrast, for information: %ld of %zu inputs (%ld pixels of coverage 1/2 to\n"
      "129/256, grey 128) threshold to other than the binary input\n",
      mismatchedCases[1], cases.size(), mismatchedPixels[1]);

  const char* const titles[] = {"full contrast, ink 0 on paper 255",
                                "low contrast, ink 64 on paper 192"};
  for (int c = 0; c < kContrastCount; ++c) {
    std::printf("\n%s\n", titles[c]);
    PrintHeader();
    for (std::size_t s = 0; s < scaleCount; ++s) {
      // Summing the groups' scores, rather than averaging their MAEs, weights the overall line by
      // pixels, so a group with more or larger cases counts for more.
      Totals all;
      for (std::size_t g = 0; g < groups.size(); ++g) {
        // A group that was not selected gets no line and adds no target.
        if (!setup.Selected(groups[g].name)) continue;
        Totals t;
        for (std::size_t i = 0; i < cases.size(); ++i) {
          if (cases[i].group != static_cast<int>(g) || !results[i].ok) continue;
          ++t.cases;
          for (int m = 0; m < kTracings; ++m) t.scores[m].Add(results[i].scores[at(c, s, m)]);
        }
        all.cases += t.cases;
        for (int m = 0; m < kTracings; ++m) all.scores[m].Add(t.scores[m]);
        PrintLine(groups[g].name, setup.scales[s], t, false, missed, targets);
      }
      PrintLine("overall", setup.scales[s], all, true, missed, targets);
    }
  }
  std::printf("grey fidelity: %d of %d targets missed\n", missed, targets);
  return missed;
}

}  // namespace bench
