// The lattice polygon made again from the step points: a straight edge
// digitised at a slant breaks into several polygon edges, and a sharp
// corner into two bends, where the lattice cannot tell a line or a corner
// from a gentle curve; the greys can.
#pragma once

#include <cstdint>
#include <vector>

#include "trace/grey_offsets.h"
#include "tracing.h"

// Removes each vertex whose two edges' step points lie on one line, and
// replaces each short edge whose pixels are covered as the corner its two
// neighbours' lines make would cover them by one vertex there, its steps no
// longer trusted; so too the first or last few steps of an edge, where the
// lattice took such a cut into it. `vertices` are indices into the path of n
// points, in increasing order; at least three stay. fits[t] ends as
// FitStepLine of edge t's steps.
void SimplifyGreyPolygon(StepPoints& steps, int n, const LatticePoint* p,
                         std::vector<std::int32_t>& vertices, std::vector<Line>& fits);

// Turns into corners the curves whose step points keep to their two edges'
// lines right up to the vertex, where the lines turn 30 degrees or more and
// the polygon 15;
// unless alphamax asks for no corners at all. The corner is where the lines
// meet, within kCornerReach of its lattice point. fits[t]: FitStepLine of
// edge t's steps.
void MarkSharpCorners(const StepPoints& steps, int n, const LatticePoint* p,
                      const std::vector<std::int32_t>& vertices, const std::vector<Line>& fits,
                      double alphamax, std::vector<Segment>& segments);

// Gives each corner at the end of a stroke too thin for the lattice to end
// squarely (its edges run back alongside each other) the two corners of a
// square end, where the stroke's outermost step points lie. Segments grow
// in number, so this comes after every stage that pairs them with vertices;
// origins[i] ends as the vertex segment i came from. fits[t]: FitStepLine of
// edge t's steps.
void SplitThinEnds(const StepPoints& steps, int n, const LatticePoint* p,
                   const std::vector<std::int32_t>& vertices, const std::vector<Line>& fits,
                   std::vector<Segment>& segments, std::vector<std::int32_t>& origins);
