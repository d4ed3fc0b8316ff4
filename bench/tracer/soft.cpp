// Soft and compressed inputs: every glyph and shape case blurred before the
// area sampling and JPEG-compressed, each scored against the sharp truth,
// and the traced outlines of the glyphs measured against the exact ones.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "grey_bench.h"
#include "outlines.h"
#include "render/render.h"
#include "render/svg.h"
#include "soft_pictures.h"

namespace bench {

namespace {

// One way of making the tracer's input. RunInput looks at `quality` first, so a blur set together
// with a quality would be ignored.
struct SoftInput {
  const char* name;
  double sigma;  // of the blur, pixels
  int quality;   // of the JPEG; 0 for none
  bool targeted;
};

// The sharp input must stay first: Totals sets its scores, inputs[0], against the reference
// program's tracing.
const SoftInput kInputs[] = {
    {"sharp", 0, 0, false},      {"blur 0.5", 0.5, 0, true}, {"blur 1.0", 1.0, 0, true},
    {"blur 1.5", 1.5, 0, false}, {"JPEG 75", 0, 75, true},   {"JPEG 50", 0, 50, true},
};
// Must equal the number of entries in kInputs: the table rows run to this count, while
// PrintColumns walks the array itself.
constexpr int kInputCount = 6;
// The order is an index into the scores: PrintRatios divides tracing 0 by tracing 2, and PrintMaes
// labels all three by position.
constexpr int kTracings = 3;    // grey-aware, --binary, the level-set baseline
constexpr double kStep = 0.05;  // flattening step, input pixels
constexpr double kCap = 8;      // farthest distances beyond are printed as this
constexpr double kStray = 1;    // an outline point farther than this is a stray
constexpr double kReferenceSlack = 1.005;

struct OutlineFigures {
  double traced = 0, truth = 0;  // lengths
  double farthest = 0;
  int strays = 0;  // cases with a point farther than kStray
  // Lengths are summed before any ratio is taken, so long outlines weigh more: lengths of 11 and
  // 99 against 10 and 100 give 110 / 110, no change, though the cases are off by 10 % and -1 %.
  // The farthest point is a maximum, so one bad glyph shows in its whole group.
  void Add(const OutlineFigures& o) {
    traced += o.traced;
    truth += o.truth;
    farthest = std::max(farthest, o.farthest);
    strays += o.strays;
  }
};

struct InputResult {
  Score scores[kTracings];
  OutlineFigures outline;
  // Set at the very end of RunInput; until then the other figures may be partly filled, and Totals
  // leaves them out.
  bool ok = false;
};

struct CaseResult {
  InputResult inputs[kInputCount];
  Score reference;  // the reference program's grey-aware tracing of the sharp input
  bool referenceOk = false;
};

// Sums over a group's cases (or all cases of a set).
struct Totals {
  Score scores[kInputCount][kTracings];
  OutlineFigures outlines[kInputCount];
  // The grey-aware scores are summed a second time over just these cases, so that the ratio to the
  // reference compares the same pictures on both sides.
  Score reference, referenceGrey;  // over the cases the reference traced
  int cases[kInputCount] = {};
  void Add(const CaseResult& r) {
    for (int n = 0; n < kInputCount; ++n) {
      // A failed or skipped input counts neither in the sums nor in `cases`, so the columns of one
      // row can rest on different numbers of cases.
      if (!r.inputs[n].ok) continue;
      ++cases[n];
      for (int m = 0; m < kTracings; ++m) scores[n][m].Add(r.inputs[n].scores[m]);
      outlines[n].Add(r.inputs[n].outline);
    }
    if (r.referenceOk && r.inputs[0].ok) {
      reference.Add(r.reference);
      referenceGrey.Add(r.inputs[0].scores[0]);
    }
  }
  void Add(const Totals& t) {
    for (int n = 0; n < kInputCount; ++n) {
      cases[n] += t.cases[n];
      for (int m = 0; m < kTracings; ++m) scores[n][m].Add(t.scores[n][m]);
      outlines[n].Add(t.outlines[n]);
    }
    reference.Add(t.reference);
    referenceGrey.Add(t.referenceGrey);
  }
};

bool IsGlyphs(const Group& g) { return g.ppem > 0; }

// The MAE target of a group on a targeted input: the ratio to the level
// set's MAE it must stay within.
double MaeTarget(const Group* g) {
  // Null stands for the overall row and must be tested before `ppem` is read. Glyphs at 16 px/em
  // get 1.0, those at 24 get 0.8.
  if (g == nullptr || g->ppem == 0 || g->ppem >= 24) return 0.8;  // overall, shapes, large text
  return 1.0;
}

// Tests the measuring tools before they judge any tracing; no tracer runs here. It takes tuned
// glyph groups whether or not the run selected them, and with none of them the worst values stay 0
// and it passes.
bool CheckSvgReadBack(const std::vector<Group>& groups, const std::string& dir) {
  // The library's own SVG writer on exact glyph outlines, read back: the
  // reader and the measures must give the outlines' own length and no
  // distance beyond the writer's rounding.
  double worstLength = 0, worstFar = 0;
  int checked = 0;
  const std::string path = dir + "/read-back.svg";
  for (const Group& g : groups) {
    if (!IsGlyphs(g) || g.heldOut) continue;
    // A sample: indices 0, 3, ... 39, at most 14 glyphs a group.
    for (std::size_t i = 0; i < g.shapes.size() && i < 40; i += 3) {
      const Tracing& shape = g.shapes[i];
      std::FILE* f = std::fopen(path.c_str(), "wb");
      if (!f) return false;
      WriteSvg(shape, 1, f);
      std::fclose(f);
      std::string svg, error;
      std::vector<Polyline> read;
      if (!ReadText(path, svg) || !ParseSvgOutlines(svg, kStep, read, error)) {
        std::printf("FAIL: SVG read-back: %s\n", error.c_str());
        return false;
      }
      const std::vector<Polyline> truth = Flatten(shape, kStep);
      const double ratio = TotalLength(read) / TotalLength(truth);
      worstLength = std::max(worstLength, std::fabs(ratio - 1));
      worstFar = std::max(worstFar, Farthest(read, SegmentIndex(truth), kCap));
      ++checked;
    }
  }
  std::remove(path.c_str());
  const bool ok = worstLength < 1e-3 && worstFar < 0.01;
  std::printf(
      "outline check: %d exact glyph outlines through the library's SVG writer and read back:\n"
      "length within %.5f of their own, no point farther than %.4f px: %s\n",
      checked, worstLength, worstFar, ok ? "the reader is sound" : "FAIL, figures below unsound");
  return ok;
}

// One input of one case: made, traced three ways, and (glyphs) its SVG.
void RunInput(const BenchSetup& setup, const Tracing& shape, const SoftInput& input,
              const GreyFrame& sharp, const std::vector<float>& truth, int k,
              const SegmentIndex* truthOutlines, int worker, InputResult& r, std::string& error) {
  // The picture that ScoreThree gets besides the file. For JPEG it is decoded from the file just
  // written, so that it carries the compression's errors as the tracer's input does.
  GreyFrame luma;
  std::string in;
  if (input.quality > 0) {
    in = setup.WorkerFile(worker, "in.jpg");
    if (!WriteJpeg(sharp, input.quality, in, error)) return;
    if (!ReadLuma(in, luma)) {
      error = "cannot read back " + in;
      return;
    }
  } else {
    in = setup.WorkerFile(worker, "in.pgm");
    luma = input.sigma > 0 ? GreyPicture(BlurredCoverage(shape, input.sigma), shape.width,
                                         shape.height, kFullContrast)
                           : sharp;
    if (!WritePgm(luma, in)) {
      error = "cannot write " + in;
      return;
    }
  }
  if (!ScoreThree(setup, in, luma, k, truth, setup.WorkerFile(worker, "out.pgm"), r.scores, error))
    return;
  if (truthOutlines) {
    std::string svg;
    std::vector<Polyline> traced;
    if (!TraceSvg(setup, Mode::GreyAware, in, setup.WorkerFile(worker, "out.svg"), svg, error) ||
        !ParseSvgOutlines(svg, kStep, traced, error))
      return;
    r.outline.traced = TotalLength(traced);
    r.outline.farthest = Farthest(traced, *truthOutlines, kCap);
    // 0 or 1 for a single case; summed over a group it counts glyphs, not points.
    r.outline.strays = r.outline.farthest > kStray;
  }
  r.ok = true;
}

void RunCase(const BenchSetup& setup, const Group& group, const Tracing& shape, int k, int worker,
             CaseResult& r, Failures& failures) {
  // The truth is the sharp shape at the output scale for all the inputs, so the blurred and
  // compressed ones are charged for what the tracing fails to recover.
  const std::vector<float> truth = RenderCoverage(shape, k);
  const GreyFrame sharp =
      GreyPicture(RenderCoverage(shape, 1), shape.width, shape.height, kFullContrast);
  std::vector<Polyline> truthLines;
  if (IsGlyphs(group)) truthLines = Flatten(shape, kStep);
  const SegmentIndex index(truthLines);
  const double truthLength = TotalLength(truthLines);
  for (int n = 0; n < kInputCount; ++n) {
    // Skipping leaves `ok` false without recording a failure; the ratio table then shows "-" and
    // checks no target.
    if (kInputs[n].quality > 0 && !JpegAvailable()) continue;
    std::string error;
    InputResult& input = r.inputs[n];
    RunInput(setup, shape, kInputs[n], sharp, truth, k, IsGlyphs(group) ? &index : nullptr, worker,
             input, error);
    input.outline.truth = truthLength;
    if (!input.ok) failures.Add(group.name + ", " + kInputs[n].name, error);
  }
  if (setup.reference.path.empty()) return;
  // The sharp picture has to be written again below, because the blurred inputs have since
  // overwritten in.pgm.
  const std::string in = setup.WorkerFile(worker, "in.pgm");
  GreyFrame traced;
  // Preset for WritePgm, which takes no error string; when it fails, && keeps the tracing from
  // running and this text is reported.
  std::string error = "cannot write " + in;
  r.referenceOk =
      WritePgm(sharp, in) && TraceGreymapWith(setup.reference, Mode::GreyAware, in, k,
                                              setup.WorkerFile(worker, "ref.pgm"), traced, error);
  if (r.referenceOk && traced.grey.size() != truth.size()) {
    r.referenceOk = false;
    error = "output of the wrong size";
  }
  if (r.referenceOk)
    r.reference = Compare(traced, truth);
  else
    failures.Add(group.name + ", reference", error);
}

// The step, cap and stray limits are printed from their constants, but 0.8, 1.0, 5 %, 1.005 and
// the 1 px of the targets are spelled out in the text. A change to MaeTarget, kReferenceSlack or
// the checks in PrintOutlines has to be repeated here.
void PrintLegend(int k, const BenchSetup& setup) {
  std::printf(
      "\n== soft and compressed inputs\n"
      "Inputs, from every glyph and shape case (the grey fidelity cases, the faces' glyphs,\n"
      "and the held-out faces and shapes of another seed): sharp = exact coverage, as in\n"
      "grey fidelity; blur S = the shape blurred by a Gaussian of sigma S px before the area\n"
      "sampling (drawn 8 x 8 times finer, each fine pixel weighted by the Gaussian integrated\n"
      "over the base pixel); JPEG Q = the sharp input through libjpeg at quality Q, YCbCr\n"
      "4:2:0, read back by the tracer. All ink 0 on paper 255. Traced at scale %d, gamma 1;\n"
      "MAE against the exact coverage of the SHARP shape at scale %d; lvl = the level-set\n"
      "baseline of the same input (the greys the tracer reads).\n"
      "Outlines (glyph groups): the grey-aware SVG at scale 1 (-s; its path data read and\n"
      "cubics cut into %.2f px steps) against the exact outline: total length, traced over\n"
      "exact, - 1, in %%; and the farthest traced point from the exact outline (px, printed\n"
      "at most %.0f) with the number of glyphs that have a point farther than %.0f px.\n"
      "Targets on blur 0.5, blur 1.0, JPEG 75 and JPEG 50 (a \"!\" marks a miss): MAE(grey) <=\n"
      "0.8 MAE(lvl) overall, for the shapes and for glyphs at 24 px/em and above, <= 1.0 for\n"
      "glyphs at 12-16 px/em; at 24 px/em and above, length within 5 %% and no point farther\n"
      "than 1 px. Sharp and blur 1.5 are for information; %s\n",
      k, k, kStep, kCap, kStray,
      setup.reference.path.empty()
          ? "with --reference, each group's sharp MAE\n"
            "is held to the reference program's (not given: not checked).\n"
          : "each group's sharp MAE(grey) <= 1.005\n"
            "of the reference program's (g/ref).\n");
}

// Leaves the line open so that PrintRatios can add its g/ref heading. Each input takes a space and
// 10 characters, which the ratio rows fill with 9 for the figure and 1 for the mark.
void PrintColumns(const char* first) {
  std::printf("%-36s %5s", first, "cases");
  for (const SoftInput& input : kInputs) std::printf(" %10s", input.name);
}

// The groups of one set (tuned or held out) the run selected, and their sums.
struct SetView {
  // References: `groups` and `totals` must outlive the view.
  const std::vector<Group>& groups;
  const std::vector<Totals>& totals;
  bool heldOut;
  std::vector<std::size_t> rows;
  Totals all;
};

SetView ViewSet(const BenchSetup& setup, const std::vector<Group>& groups,
                const std::vector<Totals>& totals, bool heldOut) {
  SetView v{groups, totals, heldOut, {}, {}};
  for (std::size_t g = 0; g < groups.size(); ++g)
    if (groups[g].heldOut == heldOut && setup.Selected(groups[g].name)) {
      v.rows.push_back(g);
      v.all.Add(totals[g]);
    }
  return v;
}

void PrintRatios(const BenchSetup& setup, const SetView& v, Tally& tally) {
  const std::vector<Group>& groups = v.groups;
  const std::vector<Totals>& totals = v.totals;
  const bool heldOut = v.heldOut;
  const bool reference = !setup.reference.path.empty();
  std::printf("\n%s: MAE(grey) / MAE(lvl)%s\n",
              heldOut ? "held out (faces, glyphs and shapes never tuned on)" : "tuned groups",
              reference ? "; last column sharp MAE(grey) / the reference's" : "");
  PrintColumns("group");
  std::printf("%s\n", reference ? "   g/ref" : "");
  // Prints one row and at the same time counts its targets in `tally`, so a row printed twice
  // would be counted twice. `g` is null for the overall row, which has its own targets but no
  // reference column.
  auto ratioRow = [&](const std::string& name, const Totals& t, const Group* g) {
    std::printf("%-36s %5d", name.c_str(), t.cases[0]);
    for (int n = 0; n < kInputCount; ++n) {
      const double grey = t.scores[n][0].Mae(), level = t.scores[n][2].Mae();
      bool pass = true;
      // Compared as a product, with no division: a grey MAE of 1.5 against a level-set MAE of 2
      // passes at 0.8, as 1.5 <= 1.6, and prints as 0.750.
      if (kInputs[n].targeted && t.cases[n] > 0)
        pass = tally.Check(grey <= MaeTarget(g) * level, heldOut);
      if (t.cases[n] == 0)
        std::printf(" %10s", "-");
      else
        std::printf(" %9.3f%s", grey / level, pass ? " " : "!");
    }
    if (reference && g != nullptr) {
      const double ratio = t.referenceGrey.Mae() / t.reference.Mae();
      // With no pixels the reference has no scored case in this group, and that counts as a miss.
      // Otherwise a ratio of 1.004 passes and 1.006 does not.
      const bool pass = tally.Check(t.reference.pixels > 0 && ratio <= kReferenceSlack, heldOut);
      std::printf(" %7.4f%s", ratio, pass ? "" : "!");
    }
    std::printf("\n");
  };
  for (std::size_t g : v.rows) ratioRow(groups[g].name, totals[g], &groups[g]);
  ratioRow("overall", v.all, nullptr);
}

void PrintMaes(const SetView& v) {
  std::printf("\nMAE in grey levels (grey-aware; the last rows overall for each tracing)\n");
  PrintColumns("group");
  std::printf("\n");
  auto maeRow = [&](const std::string& name, const Totals& t, int m) {
    std::printf("%-36s %5d", name.c_str(), t.cases[0]);
    for (int n = 0; n < kInputCount; ++n) std::printf(" %10.3f", t.scores[n][m].Mae());
    std::printf("\n");
  };
  for (std::size_t g : v.rows) maeRow(v.groups[g].name, v.totals[g], 0);
  const char* const overall[kTracings] = {"overall grey", "overall bin", "overall lvl"};
  for (int m = 0; m < kTracings; ++m) maeRow(overall[m], v.all, m);
}

void PrintOutlines(const SetView& v, Tally& tally) {
  const std::vector<Group>& groups = v.groups;
  const std::vector<Totals>& totals = v.totals;
  const bool heldOut = v.heldOut;
  std::printf("\noutline length, traced / exact - 1, %% (glyph groups)\n");
  PrintColumns("group");
  std::printf("\n");
  for (std::size_t g : v.rows) {
    if (!IsGlyphs(groups[g])) continue;
    const Totals& t = totals[g];
    std::printf("%-36s %5d", groups[g].name.c_str(), t.cases[0]);
    for (int n = 0; n < kInputCount; ++n) {
      // Traced 103 px over exact 100 px prints as +3.00; the sign tells growing from shrinking,
      // while the check looks at the size alone.
      const double change = 100 * (t.outlines[n].traced / t.outlines[n].truth - 1);
      bool pass = true;
      if (kInputs[n].targeted && groups[g].ppem >= 24 && t.cases[n] > 0)
        pass = tally.Check(std::fabs(change) <= 5, heldOut);
      std::printf(" %+9.2f%s", change, pass ? " " : "!");
    }
    std::printf("\n");
  }
  std::printf("\nfarthest outline point, px / glyphs with a point beyond %.0f px (glyph groups)\n",
              kStray);
  PrintColumns("group");
  std::printf("\n");
  for (std::size_t g : v.rows) {
    if (!IsGlyphs(groups[g])) continue;
    const Totals& t = totals[g];
    std::printf("%-36s %5d", groups[g].name.c_str(), t.cases[0]);
    for (int n = 0; n < kInputCount; ++n) {
      bool pass = true;
      // The group's figure is its worst glyph, so a single point beyond 1 px misses the target;
      // the count after the slash tells how widespread it is.
      if (kInputs[n].targeted && groups[g].ppem >= 24 && t.cases[n] > 0)
        pass = tally.Check(t.outlines[n].farthest <= kStray, heldOut);
      char cell[32];
      // Joined into one string first, so that the pair can be aligned as a single column.
      std::snprintf(cell, sizeof cell, "%.2f/%d", t.outlines[n].farthest, t.outlines[n].strays);
      std::printf(" %9s%s", cell, pass ? " " : "!");
    }
    std::printf("\n");
  }
}

// The four tables of one set of groups.
void PrintSet(const BenchSetup& setup, const std::vector<Group>& groups,
              const std::vector<Totals>& totals, bool heldOut, Tally& tally) {
  const SetView view = ViewSet(setup, groups, totals, heldOut);
  PrintRatios(setup, view, tally);
  PrintMaes(view);
  PrintOutlines(view, tally);
}

}  // namespace

void SoftPart(const BenchSetup& setup, const std::vector<Group>& groups, Tally& tally) {
  // Uses only the first scale, so `scales` must not be empty.
  const int k = setup.scales.front();
  PrintLegend(k, setup);
  if (!JpegAvailable()) std::printf("built without libjpeg: the JPEG inputs are left out\n");
  if (!CheckSvgReadBack(groups, setup.dir)) {
    // Without a sound reader the outline figures would mean nothing, so the part ends here and
    // counts as one missed target of the tuned set.
    tally.Check(false, false);
    return;
  }
  // `tally` may arrive with counts from elsewhere; the last line prints the differences from this
  // copy.
  const Tally before = tally;
  const std::vector<BenchCase> cases = SelectedCases(setup, groups);
  std::vector<CaseResult> results(cases.size());
  Failures failures;
  // Each call writes only its own entry of `results`, which is sized beforehand and must not grow
  // while the workers hold references into it.
  ForEachParallel(static_cast<int>(cases.size()), setup.workers, [&](int i, int worker) {
    const Group& group = groups[cases[i].group];
    RunCase(setup, group, group.shapes[cases[i].index], k, worker, results[i], failures);
  });
  failures.Report("soft and compressed inputs");
  std::vector<Totals> totals(groups.size());
  // Summed in case order rather than as workers finish, so that the floating-point totals do not
  // depend on thread timing.
  for (std::size_t i = 0; i < cases.size(); ++i) totals[cases[i].group].Add(results[i]);
  PrintSet(setup, groups, totals, false, tally);
  PrintSet(setup, groups, totals, true, tally);
  std::printf("soft and compressed inputs: %d of %d targets missed; held out: %d of %d missed\n",
              tally.missed - before.missed, tally.targets - before.targets,
              tally.heldMissed - before.heldMissed, tally.heldTargets - before.heldTargets);
}

}  // namespace bench
