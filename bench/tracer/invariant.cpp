// Solid interiors: at scale 1, a pixel deep inside the thresholded input's
// ink or paper comes out solid, whatever the curves do near the boundary.
#include <cmath>
#include <cstdio>

#include "grey_bench.h"
#include "grey_pictures.h"
#include "render/render.h"

namespace bench {

namespace {

// The tracings of each case. The order is fixed by the tests on `run` in InvariantPart: 0 traces
// the binary picture, 1 and 2 the grey one, and only 2 uses Mode::Binary. The names must follow
// the same order.
constexpr int kRuns = 3;
const char* const kRunNames[kRuns] = {"binary input", "grey, grey-aware", "grey, --binary"};

// A case with ok false is left out of its group's count and of all three columns, even if an
// earlier tracing succeeded.
struct CaseResult {
  long breaks[kRuns] = {};
  bool ok = true;
};

// A dark line drawn across a disc of another ink, on white: two inks in
// one solid area, which a graph's edge passing under a coloured node makes.
// Drawn 4 x 4 finer and averaged.
GreyFrame DiscWithLine(int disc, int line, double width, double angle, double shift) {
  constexpr int kSize = 48, kFine = 4;
  GreyFrame f;
  f.width = f.height = kSize;
  const double cx = 24.3, cy = 23.8, r = 15.2;
  // Unit normal of the line. Angle 0 gives (0, 1), a horizontal line; with shift 2.3 its middle
  // lies at y = 26.1, and width 3 covers 24.6 to 27.6.
  const double nx = -std::sin(angle), ny = std::cos(angle);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      double sum = 0;
      for (int sy = 0; sy < kFine; ++sy)
        for (int sx = 0; sx < kFine; ++sx) {
          // Samples sit at the centres of the quarter pixels: 0.125, 0.375, 0.625 and 0.875.
          const double px = x + (sx + 0.5) / kFine, py = y + (sy + 0.5) / kFine;
          double v = 255;
          if ((px - cx) * (px - cx) + (py - cy) * (py - cy) < r * r) v = disc;
          // Tested after the disc so that the line paints over it. Nothing clips it to the disc,
          // so it runs on across the white.
          if (std::fabs((px - cx) * nx + (py - cy) * ny - shift) < 0.5 * width) v = line;
          sum += v;
        }
      // The mean of 16 samples: 8 of 76 and 8 of 255 sum to 2648, which gives 165.5 and rounds to
      // 166.
      f.grey.push_back(static_cast<std::uint8_t>(std::lround(sum / (kFine * kFine))));
    }
  return f;
}

// The same rule on pictures of two inks, traced grey-aware and with
// --binary; one target.
int TwoInkPart(const BenchSetup& setup, int& targets) {
  struct Case {
    int disc, line;
    double width, angle, shift;
  };
  std::vector<Case> cases;
  // Makes 4 x 2 x 3 x 3 = 72 cases. Every ink is below 128, so disc and line fall on the ink side
  // of the threshold together and form one solid area.
  for (const int disc : {40, 76, 100, 120})
    for (const int line : {0, 30})
      for (const double width : {1.5, 3.0, 5.0})
        for (const double angle : {0.0, 0.3, 1.1}) cases.push_back({disc, line, width, angle, 2.3});
  // Two slots a case, 2 * i for grey-aware and 2 * i + 1 for --binary. Each call writes only its
  // own slots, so no lock is needed.
  std::vector<long> breaks(cases.size() * 2, 0);
  Failures failures;
  ForEachParallel(static_cast<int>(cases.size()), setup.workers, [&](int i, int worker) {
    const Case& c = cases[i];
    const GreyFrame input = DiscWithLine(c.disc, c.line, c.width, c.angle, c.shift);
    const std::string in = setup.WorkerFile(worker, "in.pgm");
    const std::string out = setup.WorkerFile(worker, "out.pgm");
    GreyFrame binary = input;
    // The solid areas are judged on this thresholded copy, while the tracer gets the grey input:
    // 127 becomes ink and 128 paper.
    for (std::uint8_t& g : binary.grey) g = g < 128 ? 0 : 255;
    for (int m = 0; m < 2; ++m) {
      // Preset for a failed write, which gives no message of its own; a failing TraceGreymap
      // replaces it.
      std::string error = "cannot write " + in;
      GreyFrame traced;
      if (!WritePgm(input, in) ||
          !TraceGreymap(setup, m == 0 ? Mode::GreyAware : Mode::Binary, in, 1, out, traced, error))
        failures.Add("two inks", error);
      else
        breaks[2 * i + m] = InteriorBreaks(binary, traced);
    }
  });
  failures.Report("solid interiors, two inks");
  int broken[2] = {};
  long pixels[2] = {};
  // Counts the cases with at least one broken pixel and, apart from that, the pixels themselves.
  for (std::size_t i = 0; i < cases.size(); ++i)
    for (int m = 0; m < 2; ++m) broken[m] += breaks[2 * i + m] > 0, pixels[m] += breaks[2 * i + m];
  const bool clean = broken[0] == 0 && broken[1] == 0;
  ++targets;
  char grey[32], plain[32];
  std::snprintf(grey, sizeof grey, "%d/%ld", broken[0], pixels[0]);
  std::snprintf(plain, sizeof plain, "%d/%ld", broken[1], pixels[1]);
  std::printf("%-18s %5zu %18s %18s %18s  %s\n", "two inks", cases.size(), "-", grey, plain,
              PassText(clean));
  return clean ? 0 : 1;
}

}  // namespace

// Traces all cases in parallel first and then sums them group by group on one thread, so the
// table's order does not depend on which worker finishes first. `targets` is only added to, and
// the closing line prints it as the total, so the caller must pass it in as 0.
int InvariantPart(const BenchSetup& setup, const std::vector<Group>& groups, int& targets) {
  std::printf(
      "\n== solid interiors\n"
      "Rendered at scale 1, every pixel whose 5 x 5 neighbourhood in the thresholded input\n"
      "is all ink (all paper; the outside is paper) must come out 0 (255). Traced: the\n"
      "binary input (grey-aware, the default), and the full-contrast grey input grey-aware\n"
      "and with --binary; both threshold to the binary input. Printed: cases/pixels that\n"
      "break it. Target: none, in every group and tracing. The last row: a dark line\n"
      "across a disc of another ink (lumas 40 to 120) on white, two inks in one solid\n"
      "area, traced grey-aware and with --binary.\n\n");
  std::printf("%-18s %5s", "group", "cases");
  for (const char* name : kRunNames) std::printf(" %18s", name);
  std::printf("  targets\n");
  const std::vector<BenchCase> cases = SelectedCases(setup, groups);
  // Sized in advance, so each call can write its own element without a lock.
  std::vector<CaseResult> results(cases.size());
  Failures failures;
  ForEachParallel(static_cast<int>(cases.size()), setup.workers, [&](int i, int worker) {
    const Tracing& shape = groups[cases[i].group].shapes[cases[i].index];
    const std::string& name = groups[cases[i].group].name;
    CaseResult& r = results[i];
    const std::vector<float> low = RenderCoverage(shape, 1);
    const GreyFrame binary = BinaryPicture(low, shape.width, shape.height);
    const GreyFrame grey = GreyPicture(low, shape.width, shape.height, kFullContrast);
    const std::string in = setup.WorkerFile(worker, "in.pgm");
    const std::string out = setup.WorkerFile(worker, "out.pgm");
    // Stops at the first failure, so a case adds at most one entry to `failures`.
    for (int run = 0; run < kRuns && r.ok; ++run) {
      std::string error = "cannot write " + in;
      GreyFrame traced;
      r.ok =
          WritePgm(run == 0 ? binary : grey, in) &&
          TraceGreymap(setup, run == 2 ? Mode::Binary : Mode::GreyAware, in, 1, out, traced, error);
      // The pictures must match in size before InteriorBreaks compares them pixel by pixel.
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
    // This must be the same test as in SelectedCases, or a row would appear for a group that was
    // never traced.
    if (!setup.Selected(groups[g].name)) continue;
    int count = 0, broken[kRuns] = {};
    long pixels[kRuns] = {};
    for (std::size_t i = 0; i < cases.size(); ++i) {
      if (cases[i].group != static_cast<int>(g) || !results[i].ok) continue;
      ++count;
      for (int run = 0; run < kRuns; ++run) {
        // Cases with 3, 0 and 5 broken pixels print as 2/8.
        broken[run] += results[i].breaks[run] > 0;
        pixels[run] += results[i].breaks[run];
      }
    }
    std::printf("%-18s %5d", groups[g].name.c_str(), count);
    bool clean = true;
    for (int run = 0; run < kRuns; ++run) {
      char text[32];
      std::snprintf(text, sizeof text, "%d/%ld", broken[run], pixels[run]);
      std::printf(" %18s", text);
      clean = clean && broken[run] == 0;
    }
    // One target a group: a break in any of the three tracings misses it, and breaks in several
    // still count once.
    ++targets;
    missed += !clean;
    std::printf("  %s\n", PassText(clean));
  }
  // The two-ink row is not bound to a group, so it runs whatever --group selects, and it adds its
  // own target.
  missed += TwoInkPart(setup, targets);
  std::printf("solid interiors: %d of %d targets missed\n", missed, targets);
  return missed;
}

}  // namespace bench
