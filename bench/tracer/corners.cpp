// Rounded corners: rectangles, rotated squares and stars with every corner
// rounded by radii from 0 to 4 px, scored corner by corner against the
// level-set baseline, which keeps a rounded corner round.
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>

#include "grey_bench.h"
#include "level_set.h"
#include "render/render.h"
#include "rounded.h"
#include "shapes.h"

namespace bench {

namespace {

const double kRadii[] = {0, 0.5, 1, 2, 3, 4};
// Must equal the number of entries in kRadii, since the loops over radii index that array up to
// this count.
constexpr int kRadiusCount = 6;
constexpr int kShapesPerKind = 24;
constexpr double kWindow = 1.5;  // input pixels around a corner's triangle
constexpr double kTarget = 1.2;  // MAE(grey) <= this times MAE(lvl), radius >= 1

// The values index kKindNames and are written as numbers in corners.txt, so the order here and in
// the names must change together.
enum CornerKind { kRectangle, kRotated, kTip, kInner, kKindCount };
const char* const kKindNames[kKindCount] = {"rectangle corners", "rotated square corners",
                                            "star tips", "star inner corners"};
// Three kinds of shape give four kinds of corner, because a star has both tips and inner corners.
enum ShapeKind { kRectangles, kSquares, kStars, kShapeKinds };
const char* const kShapeNames[kShapeKinds] = {"rounded rectangles", "rounded rotated squares",
                                              "rounded stars"};

// One base shape at one radius. The sites are in input pixels, whatever scale the case is later
// traced at.
struct RoundedCase {
  Tracing shape;
  std::vector<CornerSite> sites;
  ShapeKind kind;
  int radius;  // index in kRadii
  bool heldOut;
};

// Convexity is consulted for stars only; the corners of rectangles and squares have one kind each.
struct CornerKindOf {
  CornerKind operator()(ShapeKind shape, const CornerSite& site) const {
    if (shape == kRectangles) return kRectangle;
    if (shape == kSquares) return kRotated;
    return site.convex ? kTip : kInner;
  }
};

// Each base shape drawn at every radius, so the radii compare like for like.
std::vector<RoundedCase> MakeCases(unsigned seed, bool heldOut) {
  // Each seed gives 3 kinds x 24 shapes x 6 radii = 432 cases. The random draws happen once per
  // base shape, outside the loop over radii.
  std::mt19937 rng(seed);
  auto uniform = [&](double a, double b) { return std::uniform_real_distribution<>(a, b)(rng); };
  std::vector<RoundedCase> cases;
  for (int kind = 0; kind < kShapeKinds; ++kind)
    for (int i = 0; i < kShapesPerKind; ++i) {
      std::vector<Point> polygon;
      double extent = 0;
      if (kind == kRectangles) {
        const double w = uniform(10, 20), h = uniform(10, 20);
        polygon = RotatedRect(0, 0, w, h, 0);
        extent = std::max(w, h);
      } else if (kind == kSquares) {
        const double a = uniform(10, 18);
        polygon = RotatedRect(0, 0, a, a, uniform(0.1, 0.7));
        // The diagonal of a square is 1.414 sides, so 1.5 leaves room for any rotation.
        extent = a * 1.5;
      } else {
        const double r = uniform(17, 22);
        polygon = Star(0, 0, r, 0.6 * r, 5 + static_cast<int>(uniform(0, 2)), uniform(0, 1));
        extent = 2 * r;
      }
      const int size = static_cast<int>(std::ceil(extent)) + 8;
      // Braces evaluate their values from left to right, so x is drawn before y.
      const Point centre{size / 2.0 + uniform(-0.5, 0.5), size / 2.0 + uniform(-0.5, 0.5)};
      // The polygon is moved before it is rounded, so that the sites recorded by RoundedPolygon
      // are already in picture coordinates.
      for (Point& p : polygon) p = p + centre;
      for (int r = 0; r < kRadiusCount; ++r) {
        RoundedCase c;
        c.shape.width = c.shape.height = size;
        c.shape.outlines.push_back(RoundedPolygon(polygon, kRadii[r], c.sites));
        c.kind = static_cast<ShapeKind>(kind);
        c.radius = r;
        c.heldOut = heldOut;
        cases.push_back(std::move(c));
      }
    }
  return cases;
}

// Sums of absolute errors in grey levels and the number of pixels they cover; the division waits
// until a figure is reported. Corners of 100 over 20 pixels and 50 over 30 thus give 150 / 50 = 3,
// each pixel weighing the same, not the mean of the two averages.
struct WindowError {
  double grey = 0, level = 0, pixels = 0;
};

// Scales are indexed by their position in setup.scales, not by their value. When ok is false the
// vectors may stop short of the last scale, so check it before indexing them.
struct CaseResult {
  std::vector<std::vector<WindowError>> corners;  // [scale][site]
  std::vector<Score> grey, level;                 // [scale], the whole picture
  bool ok = true;
};

// A picture of coverages (1 = ink) as the greys of a PGM, ink black.
GreyFrame CoverageFrame(const std::vector<float>& cover, int width, int height) {
  GreyFrame f;
  f.width = width;
  f.height = height;
  f.grey.resize(cover.size());
  // Coverage must lie in 0 to 1 to fit a byte: 0.25 gives 255 x 0.75 = 191.25, stored as 191.
  for (std::size_t i = 0; i < cover.size(); ++i)
    f.grey[i] = static_cast<std::uint8_t>(std::lround(255.0 * (1.0 - cover[i])));
  return f;
}

// Leaves a tuned case's pictures in setup.dump, named by its index.
void DumpCase(const BenchSetup& setup, int index, int k, const GreyFrame& input,
              const std::vector<float>& truth, const GreyFrame& traced) {
  // The index is also the first column of corners.txt, which ties a row there to its pictures.
  const std::string stem = setup.dump + "/" + std::to_string(index);
  // The input is the same at every scale, so it is written with the first one only.
  if (k == setup.scales.front()) WritePgm(input, stem + "-in.pgm");
  WritePgm(CoverageFrame(truth, traced.width, traced.height),
           stem + "-truth-" + std::to_string(k) + ".pgm");
  WritePgm(traced, stem + "-grey-" + std::to_string(k) + ".pgm");
}

// Every tuned corner's figures, one a line.
void DumpCorners(const BenchSetup& setup, const std::vector<RoundedCase>& cases,
                 const std::vector<CaseResult>& results) {
  FILE* f = std::fopen((setup.dump + "/corners.txt").c_str(), "w");
  if (!f) return;
  std::fprintf(f, "case kind r k site x y radius grey lvl g/lvl\n");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const RoundedCase& c = cases[i];
    // A failed case may lack the figures of some scales, so indexing its corners could run past
    // the end.
    if (c.heldOut || !results[i].ok) continue;
    for (std::size_t s = 0; s < setup.scales.size(); ++s)
      for (std::size_t site = 0; site < c.sites.size(); ++site) {
        const WindowError& e = results[i].corners[s][site];
        const CornerSite& where = c.sites[site];
        const double grey = e.grey / e.pixels, level = e.level / e.pixels;
        std::fprintf(f, "%zu %d %.1f %d %zu %.3f %.3f %.3f %.3f %.3f %.3f\n", i,
                     static_cast<int>(CornerKindOf()(c.kind, where)), kRadii[c.radius],
                     setup.scales[s], site, where.vertex.x, where.vertex.y, where.radius, grey,
                     level, grey / level);
      }
  }
  std::fclose(f);
}

// Traces one case at each scale and appends one entry per scale to r. A failure ends the case at
// once and clears r.ok, which keeps any scales already scored out of the tables.
void ScoreCase(const BenchSetup& setup, const RoundedCase& c, int index, int worker, CaseResult& r,
               Failures& failures) {
  const GreyFrame input =
      GreyPicture(RenderCoverage(c.shape, 1), c.shape.width, c.shape.height, kFullContrast);
  // The names depend on the worker, not the case, so cases running side by side do not overwrite
  // each other's files, while a worker reuses its own pair.
  const std::string in = setup.WorkerFile(worker, "in.pgm");
  const std::string out = setup.WorkerFile(worker, "out.pgm");
  if (!WritePgm(input, in)) {
    failures.Add(kShapeNames[c.kind], "cannot write " + in);
    r.ok = false;
    return;
  }
  for (int k : setup.scales) {
    // The truth is rendered from the outline itself at scale k, not enlarged from the 8-bit input.
    const std::vector<float> truth = RenderCoverage(c.shape, k);
    GreyFrame traced;
    std::string error;
    // The sizes must agree because the window loop below uses one index for both pictures. An
    // empty error means that the trace succeeded and only the size was wrong.
    if (!TraceGreymap(setup, Mode::GreyAware, in, k, out, traced, error) ||
        traced.grey.size() != truth.size()) {
      failures.Add(kShapeNames[c.kind], error.empty() ? "output of the wrong size" : error);
      r.ok = false;
      return;
    }
    if (!setup.dump.empty() && !c.heldOut) DumpCase(setup, index, k, input, truth, traced);
    // The baseline gets the same 8-bit input as the tracer, so both start from equal information.
    const GreyFrame level = LevelSetBaseline(input, k);
    r.grey.push_back(Compare(traced, truth));
    r.level.push_back(Compare(level, truth));
    std::vector<WindowError> corners;
    const int w = c.shape.width * k, h = c.shape.height * k;
    for (const CornerSite& site : c.sites) {
      WindowError e;
      for (int p : CornerWindow(site, kWindow, k, w, h)) {
        // The truth is left unrounded: at coverage 0.25 it is 191.25, so a traced grey of 190 adds
        // 1.25.
        const double t = 255.0 * (1.0 - truth[p]);
        e.grey += std::fabs(traced.grey[p] - t);
        e.level += std::fabs(level.grey[p] - t);
        e.pixels += 1;
      }
      // One entry per site, in the order of c.sites, which is how the dump and the tables match
      // errors to corners.
      corners.push_back(e);
    }
    r.corners.push_back(std::move(corners));
  }
}

// Prints a row for each scale, corner kind and radius that has corners, for either the tuned or
// the held-out cases, and enters the targets in the tally.
void PrintSet(const BenchSetup& setup, const std::vector<RoundedCase>& cases,
              const std::vector<CaseResult>& results, bool heldOut, Tally& tally) {
  std::printf("\n%s\n", heldOut ? "held out (shapes of another seed)" : "tuned shapes");
  // The 1.2 in this heading is plain text, so a new kTarget must be written here as well.
  std::printf("%-24s %2s %4s %7s %9s %8s %6s %6s %11s  %s\n", "corners", "k", "r", "corners",
              "MAE grey", "MAE lvl", "g/lvl", ">1.2", "shape g/lvl", "target");
  for (std::size_t s = 0; s < setup.scales.size(); ++s)
    for (int kind = 0; kind < kKindCount; ++kind)
      for (int r = 0; r < kRadiusCount; ++r) {
        WindowError sum;
        Score shapeGrey, shapeLevel;
        int corners = 0, over = 0;
        for (std::size_t i = 0; i < cases.size(); ++i) {
          const RoundedCase& c = cases[i];
          if (c.heldOut != heldOut || c.radius != r || !results[i].ok) continue;
          // A star takes part in two rows, tips and inner corners. This flag adds its
          // whole-picture scores once to each row, however many of its corners match.
          bool counted = false;
          for (std::size_t site = 0; site < c.sites.size(); ++site) {
            if (CornerKindOf()(c.kind, c.sites[site]) != kind) continue;
            const WindowError& e = results[i].corners[s][site];
            sum.grey += e.grey;
            sum.level += e.level;
            sum.pixels += e.pixels;
            ++corners;
            // Both sums cover the same pixels, so comparing them is the same as comparing the
            // corner's two averages.
            over += e.grey > kTarget * e.level;
            counted = true;
          }
          if (counted) {
            shapeGrey.Add(results[i].grey[s]);
            shapeLevel.Add(results[i].level[s]);
          }
        }
        // Without corners there are no pixels to divide by.
        if (corners == 0) continue;
        const double grey = sum.grey / sum.pixels, level = sum.level / sum.pixels;
        // Radii 0 and 0.5 keep the dash and do not count as targets.
        char verdict[32] = "-";
        if (kRadii[r] >= 1)
          std::snprintf(verdict, sizeof verdict, "g/lvl <= %.1f %s", kTarget,
                        PassText(tally.Check(grey <= kTarget * level, heldOut)));
        std::printf("%-24s %2d %4.1f %7d %9.3f %8.3f %6.3f %6d %11.3f  %s\n", kKindNames[kind],
                    setup.scales[s], kRadii[r], corners, grey, level, grey / level, over,
                    shapeGrey.Mae() / shapeLevel.Mae(), verdict);
      }
}

}  // namespace

void CornersPart(const BenchSetup& setup, Tally& tally) {
  std::printf(
      "\n== rounded corners\n"
      "Inputs: %d rectangles (10-20 px), %d squares rotated 0.1-0.7 rad (10-18 px) and %d\n"
      "stars of 5 or 6 points (radius 17-22 px, inner 0.6 of it), each drawn with every\n"
      "corner rounded by a circular arc of radius r (0 = sharp), at a sub-pixel position, as\n"
      "exact coverage in 8 bits, ink 0 on paper 255; traced at scale k, gamma 1. Each corner\n"
      "is scored on the output pixels whose centre lies within %.1f px of the triangle of\n"
      "its vertex and the two ends of its rounding: MAE there in grey levels, grey-aware\n"
      "against the level-set baseline (lvl), summed over the corners of a kind and radius;\n"
      ">1.2: corners whose own MAE(grey) passes 1.2 MAE(lvl); shape g/lvl: the same over\n"
      "the whole pictures. Target: every kind at r >= 1, MAE(grey) <= %.1f MAE(lvl).\n",
      kShapesPerKind, kShapesPerKind, kShapesPerKind, kWindow, kTarget);
  // The tally may already hold other parts' counts, so this copy is subtracted at the end to leave
  // those of this part.
  const Tally before = tally;
  std::vector<RoundedCase> cases = MakeCases(20261227, false);
  // Held-out cases follow the tuned ones, so tuned case numbers do not depend on them.
  for (RoundedCase& c : MakeCases(27182818, true)) cases.push_back(std::move(c));
  int smaller = 0;
  // The 1% slack ignores rounding noise: at radius 4 a corner counts when it got less than 3.96.
  // Sharp corners never count, as no radius is below 0.
  for (const RoundedCase& c : cases)
    for (const CornerSite& site : c.sites) smaller += site.radius < 0.99 * kRadii[c.radius];
  if (smaller > 0)
    std::printf("note: %d corners were rounded less than asked, their edges being short\n",
                smaller);
  // Sized in full beforehand, so each case writes to its own element and the vector never
  // reallocates while workers hold references into it.
  std::vector<CaseResult> results(cases.size());
  Failures failures;
  ForEachParallel(static_cast<int>(cases.size()), setup.workers, [&](int i, int worker) {
    ScoreCase(setup, cases[i], i, worker, results[i], failures);
  });
  failures.Report("rounded corners");
  if (!setup.dump.empty()) DumpCorners(setup, cases, results);
  // Tuned and held-out cases were scored in the same run but are tabled and tallied apart.
  PrintSet(setup, cases, results, false, tally);
  PrintSet(setup, cases, results, true, tally);
  std::printf("rounded corners: %d of %d targets missed; held out: %d of %d missed\n",
              tally.missed - before.missed, tally.targets - before.targets,
              tally.heldMissed - before.heldMissed, tally.heldTargets - before.heldTargets);
}

}  // namespace bench
