// Runs of steps along the edges of a path's polygon, as the grey polygon
// stages walk them and measure their step points against lines.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "geom/line.h"
#include "trace/grey/step_points.h"

// Edges this long at least make a corner whose lines the greys can fit.
// Chosen by hand: 3 at first, 2 since thin ends may lean; no record of the
// cases.
constexpr int kShortestCornerEdge = 2;
// Lines that turn by less than this (30 degrees) make no corner. Chosen by
// hand; no record of the cases.
constexpr double kSharpestCutTurnCos = 0.866;

// Edge t of the polygon spans the steps [Start(t), Start(t + 1)), unwrapped.
struct Ring {
  const std::vector<std::int32_t>& v;
  int n;
  int size() const { return static_cast<int>(v.size()); }
  int Start(int t) const {
    const int m = size();
    return v[WrapStep(t, m)] + (t >= m ? n : 0) - (t < 0 ? n : 0);
  }
};

// f(at) for each step k of [from, to), at being k modulo n.
template <class F>
void ForSteps(int n, int from, int to, F f) {
  if (to <= from) return;
  for (int k = from, at = WrapStep(from, n); k < to; ++k) {
    f(at);
    if (++at == n) at = 0;
  }
}

struct Residual {
  double rms = 0, most = 0;
};

// Distances of the trusted step points of [from, to) to the nearer of the
// lines given.
template <class Distance>
Residual Measure(const StepPoints& steps, int n, int from, int to, Distance distance) {
  TrimRun(from, to);
  Residual r;
  double sum = 0;
  int count = 0;
  ForSteps(n, from, to, [&](int at) {
    if (steps.weight[at] <= 0) return;
    const double d = distance(steps.at[at]);
    sum += d * d;
    r.most = std::max(r.most, d);
    ++count;
  });
  r.rms = count > 0 ? std::sqrt(sum / count) : 0;
  return r;
}

// Whether a run's step points keep to its line as a straight edge's do.
bool Straight(const Residual& r);

// Whether the trusted step points of [from, to) lie on the line.
bool OnLine(const StepPoints& steps, int n, int from, int to, const Line& line);

// The line turned to run along the path from step `from` to step `to`.
Line AlongPath(Line line, const StepPoints& steps, int n, int from, int to);
