// Fits the curves of a smoothed outline to the step points the greys
// placed: with edges known to a few hundredths of a pixel, the curves should
// follow them rather than the polygon they were smoothed from.
#pragma once

#include <cstdint>
#include <vector>

#include "trace/grey_offsets.h"
#include "tracing.h"

// Moves the joints between curves onto the step points round the middle of
// their edges, turns them along the points' tangent there, and gives each
// curve the controls that fit the step points between its joints best.
// Corners, and the straight edges leading into them, stay as they are.
// `vertices` are the polygon's (indices into the path of n points),
// `segments` the outline smoothed from it.
void FitCurvesToSteps(const StepPoints& steps, int n, const std::vector<std::int32_t>& vertices,
                      std::vector<Segment>& segments);

// The control lengths a, b of the cubic from p0 along the unit t0 to p3
// arriving along the unit t3 that fit `points` (in order between them) best:
// least squares, parameters by chord length, then once improved by Newton's
// method, `tau` holding the points' parameters. False, and a, b left as
// they were, when the points say nothing firm.
bool FitCubicControls(Point p0, Point t0, Point p3, Point t3, const std::vector<Point>& points,
                      std::vector<double>& tau, double& a, double& b);

// The cubic's 16 chords, for measuring many points' distances to it.
struct CubicChords {
  Point at[17];
};
CubicChords ChordsOf(const Cubic& c);

// The distance from q to the cubic, measured on its 16 chords.
double DistanceToCubic(const CubicChords& c, Point q);
