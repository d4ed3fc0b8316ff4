// Replaces runs of gentle curves by single cubics where that stays close.
#pragma once

#include <vector>

#include "tracing.h"

// The most curves joined into one for the lattice alone. By hand: at 32 no
// output of the digest's frames and cases changes, at 16 some do; a frame
// of fine stripes spent 81 % of its time joining before.
constexpr int kLongestJoinedRun = 32;

// A run of consecutive curves with no corner, bending one way (bends the
// other way of up to about 11 degrees are let pass) and turning less than half a
// circle in all, may become one cubic with the run's end points and end
// tangents: its controls lie towards the tangents' meeting point, as far as
// makes it enclose the same area as the run, or a third of the way along
// when the run hardly turns. It replaces the run if the two keep within
// `tolerance` of each other everywhere, swept together point for point from
// the run's joints and quarter points matched with their nearest points on
// the cubic. So every point of either lies that near the other, and every
// point the join moves into or out of the shape lies within `tolerance` of
// the run. Runs are chosen for the fewest curves, then the least squared
// distance of the checked points. The outline's segments are replaced in
// place, starting at a corner when there is one.
// No run of more than `longestRun` curves is tried whole: each run is
// checked point by point, so a long smooth outline's runs would cost the
// cube of its length.
void JoinCurves(std::vector<Segment>& segments, double tolerance,
                int longestRun = kLongestJoinedRun);
