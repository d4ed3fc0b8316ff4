#include "trace/grey/step_runs.h"

namespace {

// Step points lie this close to their edge's line, root mean square and at
// most, for the edge to count as straight. Chosen by hand, above the step
// points' own scatter on noisy pictures; no record of the cases.
constexpr double kStraightRms = 0.05;
constexpr double kStraightMost = 0.15;

}  // namespace

bool Straight(const Residual& r) { return r.rms <= kStraightRms && r.most <= kStraightMost; }

// Whether the trusted step points of [from, to) lie on the line.
bool OnLine(const StepPoints& steps, int n, int from, int to, const Line& line) {
  return Straight(Measure(steps, n, from, to, [&](Point q) { return DistanceToLine(line, q); }));
}

// The line turned to run along the path from step `from` to step `to`.
Line AlongPath(Line line, const StepPoints& steps, int n, int from, int to) {
  if (Dot(steps.at[WrapStep(to, n)] - steps.at[WrapStep(from, n)], line.dir) < 0)
    line.dir = -line.dir;
  return line;
}
