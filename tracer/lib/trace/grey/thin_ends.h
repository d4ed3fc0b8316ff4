// The ends of strokes too thin for the lattice to end squarely: it draws
// them to a point, or cuts them at a pixel's edge; the greys say where the
// stroke ends, and how it leans.
#pragma once

#include <cstdint>
#include <vector>

#include "geom/line.h"
#include "trace/grey/step_points.h"
#include "tracing.h"

// Buffers SplitThinEnds reuses from path to path.
struct ThinEndScratch {
  std::vector<std::uint8_t> moved;
  std::vector<Segment> segments;
};

// Gives each corner at the end of a stroke too thin for the lattice to end
// squarely (its edges run back alongside each other) the two corners of a
// square end, where the stroke's outermost step points lie. Segments grow
// in number, so this comes after every stage that pairs them with vertices;
// origins[i] ends as the vertex segment i came from. fits[t]: FitStepLine of
// edge t's steps.
void SplitThinEnds(const StepPoints& steps, int n, const LatticePoint* p,
                   const std::vector<std::int32_t>& vertices, const std::vector<Line>& fits,
                   std::vector<Segment>& segments, std::vector<std::int32_t>& origins,
                   ThinEndScratch& scratch);
