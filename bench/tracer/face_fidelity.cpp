// Small text in many faces: the glyph groups in Japanese, serif, italic,
// script and condensed faces beside DejaVu, drawn with exact coverage.
#include <cstdio>

#include "grey_bench.h"
#include "render/render.h"

namespace bench {

namespace {

// The stride of the score table and the order of its columns: PrintTable reads slot 0 as grey, 1
// as binary and 2 as the level set, so ScoreThree has to fill three slots in that order.
constexpr int kTracings = 3;  // grey-aware, --binary, the level-set baseline

struct CaseScores {
  // Flat: scale index s and tracing m sit at s * kTracings + m, so the binary score of the third
  // scale is element 2 * 3 + 1 = 7.
  std::vector<Score> scores;  // [scale][tracing]
  // Once false, PrintTable leaves the case out at every scale, even those already scored, so all
  // rows of a group rest on the same cases.
  bool ok = true;
};

// The target at `ppem`: MAE(grey) at most this times MAE(lvl); 0 for none.
double FaceTarget(int ppem) { return ppem == 16 ? 0.6 : ppem == 24 ? 0.4 : 0; }

void PrintLegend() {
  std::printf(
      "\n== small text in many faces\n"
      "Inputs: each glyph of each face (listed above) framed by its own extent at a sub-pixel\n"
      "offset, as its exact coverage at base size in 8 bits, ink 0 on paper 255 (as the grey\n"
      "fidelity inputs). Traced at scale k, gamma 1, and compared with the exact coverage k\n"
      "times larger. Columns as in grey fidelity. Targets, each face: MAE(grey) <= 0.6\n"
      "MAE(lvl) at 16 px/em and <= 0.4 MAE(lvl) at 24 px/em, at every k; 12 and 40 px/em\n"
      "for information. The held-out faces and glyphs are counted apart.\n");
}

// Walks all cases again for each row and picks the group's own by index; `results` must run
// parallel to `cases`. FacesPart calls it twice on the same results, once for each value of
// `heldOut`.
void PrintTable(const BenchSetup& setup, const std::vector<Group>& groups,
                const std::vector<BenchCase>& cases, const std::vector<CaseScores>& results,
                bool heldOut, Tally& tally) {
  std::printf("\n%s\n", heldOut ? "held out (faces and glyphs never tuned on)" : "tuned faces");
  std::printf("%-36s %2s %5s %8s %8s %8s %6s %6s %8s %8s %s\n", "group", "k", "cases", "MAE grey",
              "MAE bin", "MAE lvl", "g/lvl", "g/bin", "IoU grey", "IoU lvl", "target");
  for (std::size_t s = 0; s < setup.scales.size(); ++s)
    for (std::size_t g = 0; g < groups.size(); ++g) {
      if (groups[g].heldOut != heldOut || !setup.Selected(groups[g].name)) continue;
      Score t[kTracings];
      int count = 0;
      for (std::size_t i = 0; i < cases.size(); ++i) {
        if (cases[i].group != static_cast<int>(g) || !results[i].ok) continue;
        ++count;
        // The cases are pooled before any mean is taken, so the ratios below compare whole groups,
        // not averages of per-case ratios.
        for (int m = 0; m < kTracings; ++m) t[m].Add(results[i].scores[s * kTracings + m]);
      }
      const double grey = t[0].Mae(), binary = t[1].Mae(), level = t[2].Mae();
      const double target = FaceTarget(groups[g].ppem);
      // The dash stays for 12 and 40 px/em, where FaceTarget gives 0 and the tally is not touched.
      char verdict[32] = "-";
      // With no scored case the check counts as missed, since nothing was shown. At 16 px/em and a
      // level-set error of 10, a grey error of 5.9 passes and 6.1 misses.
      if (target > 0)
        std::snprintf(verdict, sizeof verdict, "g/lvl <= %.1f %s", target,
                      PassText(tally.Check(count > 0 && grey <= target * level, heldOut)));
      std::printf("%-36s %2d %5d %8.3f %8.3f %8.3f %6.3f %6.3f %8.4f %8.4f %s\n",
                  groups[g].name.c_str(), setup.scales[s], count, grey, binary, level, grey / level,
                  grey / binary, t[0].Iou(), t[2].Iou(), verdict);
    }
}

}  // namespace

void FacesPart(const BenchSetup& setup, const std::vector<Group>& groups, Tally& tally) {
  PrintLegend();
  // The tally may already hold the counts of other parts; the closing line prints the differences
  // from this copy.
  const Tally before = tally;
  const std::vector<BenchCase> cases = SelectedCases(setup, groups);
  const std::size_t scaleCount = setup.scales.size();
  // Sized before the jobs start: each job writes only its own element, so the vector needs no lock
  // but must not grow meanwhile.
  std::vector<CaseScores> results(cases.size());
  Failures failures;
  ForEachParallel(static_cast<int>(cases.size()), setup.workers, [&](int i, int worker) {
    const Group& group = groups[cases[i].group];
    const Tracing& shape = group.shapes[cases[i].index];
    CaseScores& r = results[i];
    r.scores.assign(scaleCount * kTracings, Score{});
    const GreyFrame input =
        GreyPicture(RenderCoverage(shape, 1), shape.width, shape.height, kFullContrast);
    const std::string in = setup.WorkerFile(worker, "in.pgm");
    const std::string out = setup.WorkerFile(worker, "out.pgm");
    if (!WritePgm(input, in)) {
      failures.Add(group.name, "cannot write " + in);
      r.ok = false;
      return;
    }
    // Stops at the first scale that fails, so a case reports one error at most.
    for (std::size_t s = 0; s < scaleCount && r.ok; ++s) {
      const int k = setup.scales[s];
      std::string error;
      r.ok = ScoreThree(setup, in, input, k, RenderCoverage(shape, k), out,
                        &r.scores[s * kTracings], error);
      if (!r.ok) failures.Add(group.name, error);
    }
  });
  failures.Report("small text in many faces");
  PrintTable(setup, groups, cases, results, false, tally);
  PrintTable(setup, groups, cases, results, true, tally);
  std::printf("small text in many faces: %d of %d targets missed; held out: %d of %d missed\n",
              tally.missed - before.missed, tally.targets - before.targets,
              tally.heldMissed - before.heldMissed, tally.heldTargets - before.heldTargets);
}

}  // namespace bench
