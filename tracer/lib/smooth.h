// Turns an adjusted polygon into corners and cubic curves, cut at the
// midpoints of its edges.
#pragma once

#include <vector>

#include "tracing.h"

// How sharply the outline bends at v between the edge midpoints m1 and m2:
// 0 while v lies within its unit square's reach of the chord m1 m2, growing
// towards 4/3 as the bend sharpens.
double BendAlpha(Point m1, Point v, Point m2);

// Segment t runs from the midpoint of edge t-1 (into vertex t) to the
// midpoint of edge t (out of it); bends above alphamax become corners, and
// every vertex does when alphamax is 0.
void SmoothPolygon(const std::vector<Point>& vertices, double alphamax,
                   std::vector<Segment>& segments);
