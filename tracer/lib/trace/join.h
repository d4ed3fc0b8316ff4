// Replaces runs of gentle curves by single cubics where that stays close.
#pragma once

#include <vector>

#include "tracing.h"

// A run of consecutive curves with no corner, bending one way (bends the
// other way of up to about 11 degrees are let pass) and turning less than half a
// circle in all, may become one cubic with the run's end points and end
// tangents: its controls lie towards the tangents' meeting point, as far as
// makes it enclose the same area as the run, or a third of the way along
// when the run hardly turns. It replaces the run if it passes within
// `tolerance` of the run at every checked point: the joints and the quarter
// points of each curve. Runs are chosen for the fewest curves, then the
// least squared error. The outline's segments are replaced in place.
void JoinCurves(std::vector<Segment>& segments, double tolerance);
