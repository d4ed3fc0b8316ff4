// Turns an adjusted polygon into corners and cubic curves, cut at the
// midpoints of its edges.
#pragma once

#include <vector>

#include "tracing.h"

// Bend measures use the scale of control fractions, the sharpest bend
// being kMostControl, 4/3: a curve whose controls lie that far from the
// edge midpoints towards the vertex passes through the vertex itself.

// How sharply the outline bends at v between the edge midpoints m1 and m2:
// 0 while v lies within its unit square's reach of the chord m1 m2, growing
// towards kMostControl as the bend sharpens.
double BendAlpha(Point m1, Point v, Point m2);

// Where a curve's first control lies along m1 -> v, as a fraction of the way.
double ControlFraction(Point m1, Point v, Point c1);

// How far a curve may stray beyond the lines of its two edges, in pixels.
// With its controls at a fraction a of the way from m1 and m2 to v, a curve
// stays within the triangle m1 v m2 while a <= 1; beyond, c1 passes v and
// the curve crosses line v m2 by m1's distance from that line times
// 4 (k - 1)^3 / (27 k^2), k = 3 a - 2 (and line v m1 by m2's distance
// likewise): 1/27 of it at 4/3. A round shape's bends are short and keep
// their full 4/3 under this bound; between a long edge and a short one the
// distance is half the long edge, and the curve would cut a wedge deep into
// the shape, or out of it, beyond the short edge. Chosen on the fidelity
// bench: from 0.25 down to 0.05 no group's error moves by more than 0.004,
// and at 0.1 none is worse than with no bound; 0 (no control past 1) costs
// the stars 0.005.
constexpr double kMostOvershoot = 0.1;
// The largest control fraction, at most kMostControl, at which the curve
// from m1 to m2 round v strays no more than kMostOvershoot beyond either
// edge's line.
double ControlLimit(Point m1, Point v, Point m2);

// A sharp turn between two edges of some length is a corner of the shape
// even where a short edge keeps v near the chord (the tip of a star): the
// turn's 1 - cos against that of a 95 degree turn, at most kMostControl,
// when both edges are at least kCornerEdge long, else 0. A disc's lattice
// polygon turns less. Both chosen by hand: a wider angle or longer edges
// let star tips round off, a narrower angle or shorter edges put corners on
// small discs; no figures recorded.
constexpr double kCornerTurnCos = -0.08715574274765817;  // cos 95 degrees
constexpr double kCornerEdge = 1.5;
double TurnAlpha(Point a, Point v, Point b);

// The control fraction of a smoothed curve is its bend's alpha kept within
// these: gentler bends would be drawn nearly flat, sharper ones would run
// out to their vertex. Chosen by hand; no record of the cases.
constexpr double kLeastSmoothedControl = 0.55;
constexpr double kMostSmoothedControl = 1.0;

// Segment t runs from the midpoint of edge t-1 (into vertex t) to the
// midpoint of edge t (out of it); bends whose alpha (the larger of BendAlpha
// and TurnAlpha) is above alphamax become corners, and every vertex does
// when alphamax is 0. A box corner (a right angle between axis-aligned
// edges two pixels long or more, whose other ends are such right angles
// too, in `boxShape`, one point a vertex) counts as the sharpest bend. A
// curve's controls lie its alpha, within [kLeastSmoothedControl,
// kMostSmoothedControl], of the way from the edge midpoints to the vertex.
void SmoothPolygon(const std::vector<Point>& vertices, const std::vector<Point>& boxShape,
                   double alphamax, std::vector<Segment>& segments);
// The same with the polygon its own box shape.
inline void SmoothPolygon(const std::vector<Point>& vertices, double alphamax,
                          std::vector<Segment>& segments) {
  SmoothPolygon(vertices, vertices, alphamax, segments);
}
// Segment t alone; it depends on vertices t - 2 to t + 2.
void SmoothVertex(const std::vector<Point>& vertices, const std::vector<Point>& boxShape,
                  std::size_t t, double alphamax, Segment& s);

// How far MatchEnclosedArea may move the curves' controls (as a fraction of
// the way to the vertex), and the least fraction it leaves (the most is
// ControlLimit's). Once each curve's controls fit its own pixels, the area
// of the whole only trims them: further, small glyphs' strokes bulge or
// thin where their pixels' area asks more than their curves can fairly
// give. Chosen by hand: the shift went from 0.5 to 0.35 against bulging
// small glyphs and discs, then to 0.05 once curves were fitted to their own
// pixels; no figures recorded. The least fraction has been 0.3 since the
// area was first matched; no record of the cases.
constexpr double kMostAreaShift = 0.05;
constexpr double kLeastControl = 0.3;

// Moves the controls of every curve of the
// outline SmoothPolygon made from `vertices` by one amount (within
// kMostAreaShift, each kept within [kLeastControl, ControlLimit]) so that the
// outline encloses the signed `area` as nearly as that allows; the area of
// the pixels the outline came from is the fair estimate of the shape's.
// Corners, end points and tangents stay.
void MatchEnclosedArea(const std::vector<Point>& vertices, double area,
                       std::vector<Segment>& segments);
