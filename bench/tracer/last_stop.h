// The binary fidelity table's error ratios, err(traced) / err(nearest-
// neighbour upscaling), at the last stop: the floor binary input must not
// fall below. k = 4 as printed at that stop; k = 8 as tracer_fidelity_bench
// printed it on main at commit 19241b6, whose k = 4 figures match the stop's
// to the last digit.
#pragma once

#include <string>

namespace bench {

struct LastStopRatio {
  const char* group;
  double k4;
  double k8;
};

inline constexpr LastStopRatio kLastStopRatios[] = {
    {"glyphs 16 px/em", 0.831, 0.833}, {"glyphs 24 px/em", 0.751, 0.753},
    {"glyphs 40 px/em", 0.679, 0.679}, {"discs", 0.506, 0.507},
    {"rectangles", 0.979, 0.979},      {"rotated squares", 0.499, 0.501},
    {"rings", 0.492, 0.492},           {"stars", 0.724, 0.728},
    {"thin bars", 0.569, 0.571},
};

// Ratios may rise this much above the last stop's.
constexpr double kLastStopSlack = 0.01;

// The group's ratio at scale k (4 or 8); negative when there is none.
inline double LastStop(const std::string& group, int k) {
  for (const LastStopRatio& r : kLastStopRatios)
    if (group == r.group) return k == 4 ? r.k4 : k == 8 ? r.k8 : -1;
  return -1;
}

}  // namespace bench
