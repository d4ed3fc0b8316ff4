#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "geom/line.h"
#include "trace/grey/step_points.h"

namespace {

// A run of step points laid by hand along a known line, the rest of the
// path's steps far off it: the run starts near the path's end and wraps
// past its start.
struct HandRun {
  static constexpr int kSteps = 16, kFrom = 10;
  const Point base{5.2, -1.7};
  const Point dir{std::cos(0.3), std::sin(0.3)};
  const Point normal{-dir.y, dir.x};
  StepPoints steps;

  // Step kFrom + j lies off[j] across the line, trusted as trusted[j] says.
  HandRun(const std::vector<double>& off, const std::vector<int>& trusted) {
    steps.at.resize(kSteps);
    steps.weight.resize(kSteps);
    for (int k = 0; k < kSteps; ++k) {
      steps.at[k] = {100.0 + k, -50.0};
      steps.weight[k] = 1;
    }
    for (std::size_t j = 0; j < off.size(); ++j) {
      const int k = At(static_cast<int>(j));
      steps.at[k] = base + (0.8 * j) * dir + off[j] * normal;
      steps.weight[k] = static_cast<float>(trusted[j]);
    }
  }
  static int At(int j) { return (kFrom + j) % kSteps; }
  Line Fit(int length) const {
    LineFitScratch scratch;
    return FitStepLine(steps, kSteps, kFrom, kFrom + length, scratch);
  }
};

void ExpectSameLine(const Line& line, Point dir, Point through) {
  ASSERT_TRUE(line.ok);
  EXPECT_NEAR(Cross(line.dir, dir), 0, 1e-9);
  EXPECT_NEAR(Dot(line.dir, line.dir), 1, 1e-12);
  EXPECT_NEAR(DistanceToLine(line, through), 0, 1e-9);
}

TEST(StepLine, TheLineOfTheTrustedPointsLessTheFarOnes) {
  const double s = 0.03;  // a scatter about the greys' own
  const struct {
    const char* what;
    std::vector<double> off;
    std::vector<int> trusted;
    std::vector<int> kept;  // the points the line should be fitted to
  } cases[] = {
      {"exact points", std::vector<double>(12, 0.0), std::vector<int>(12, 1), {}},
      {"one far off the exact rest",
       {0, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, 0, 0},
       std::vector<int>(12, 1),
       {1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1}},
      {"one far off the scattered rest",
       {s, -s, s, -s, s, -s, 0.4, s, -s, s, -s, s},
       std::vector<int>(12, 1),
       {1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1}},
      {"one off within the scatter of the rest",
       {s, -s, s, -s, s, -s, 2 * s, s, -s, s, -s, s},
       std::vector<int>(12, 1),
       std::vector<int>(12, 1)},
      {"untrusted points far off",
       {0, 0, 1, 0, 0, -1, 0, 0, 1, 0, 0, 0},
       {1, 1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 1},
       {1, 1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 1}},
      // A long run's end steps may lie in a corner's pixels.
      {"its end steps far off",
       {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1},
       std::vector<int>(12, 1),
       {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const HandRun run(c.off, c.trusted);
    const Line line = run.Fit(static_cast<int>(c.off.size()));
    if (c.kept.empty()) {
      ExpectSameLine(line, run.dir, run.base);
      continue;
    }
    // A long run's end steps are left out first.
    int from = 0, to = static_cast<int>(c.kept.size());
    TrimRun(from, to);
    std::vector<std::int32_t> index;
    bool exact = true;
    for (int j = from; j < to; ++j) {
      if (!c.kept[j]) continue;
      index.push_back(HandRun::At(j));
      exact = exact && c.off[j] == 0;
    }
    if (exact) {
      ExpectSameLine(line, run.dir, run.base);
    } else {
      const Line kept =
          PrincipalLine(run.steps.at.data(), index.data(), static_cast<int>(index.size()), nullptr);
      ExpectSameLine(line, kept.dir, kept.at);
    }
  }
}

TEST(StepLine, FewerThanTwoTrustedPointsGiveTheChord) {
  // Runs too short to trim, their points off the line, so that the chord
  // between the first and last is no line of theirs.
  const std::vector<double> off = {0.2, -0.1, 0.3, -0.25};
  for (const std::vector<int>& trusted : {std::vector<int>{0, 0, 1, 0}, {0, 0, 0, 0}}) {
    SCOPED_TRACE(trusted[2] ? "one trusted: through it" : "none trusted: through the middle");
    const HandRun run(off, trusted);
    const Point first = run.steps.at[HandRun::At(0)], last = run.steps.at[HandRun::At(3)];
    const Point through = trusted[2] ? run.steps.at[HandRun::At(2)] : 0.5 * (first + last);
    ExpectSameLine(run.Fit(4), Unit(last - first), through);
  }
  EXPECT_FALSE(HandRun({0.2}, {0}).Fit(1).ok) << "a single step";
}

}  // namespace
