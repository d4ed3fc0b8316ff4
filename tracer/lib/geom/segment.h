// The pieces outlines are made of: corners and cubic curves, each starting
// where the one before it ends.
#pragma once

#include <cstdint>
#include <vector>

#include "geom/cubic.h"
#include "geom/point.h"

enum class SegmentKind : std::uint8_t { Corner, Bezier };

// Each segment starts where the previous one of its outline ends (the last
// one's end is the outline's start). A corner runs straight to `c2` (the
// vertex) and on to `end`; a Bezier is the cubic with controls `c1`, `c2`.
struct Segment {
  SegmentKind kind = SegmentKind::Corner;
  Point c1;
  Point c2;
  Point end;
};

// The cubic of a Bezier segment that starts at `start`.
inline Cubic CubicOf(Point start, const Segment& s) { return {start, s.c1, s.c2, s.end}; }

// The point of segment s from `start` at t in [0, 1]: a corner's two lines
// take half of t each.
inline Point SegmentAt(Point start, const Segment& s, double t) {
  if (s.kind == SegmentKind::Corner) {
    const Point& from = t < 0.5 ? start : s.c2;
    const Point& to = t < 0.5 ? s.c2 : s.end;
    const double u = t < 0.5 ? 2 * t : 2 * t - 1;
    return Lerp(from, to, u);
  }
  return CubicAt(CubicOf(start, s), t);
}

// Twice the signed area Green's theorem gives segment s from `start`,
// about the origin: exact for the cubic.
inline double TwiceSegmentArea(Point start, const Segment& s) {
  if (s.kind == SegmentKind::Bezier) return 2 * CubicArea(CubicOf(start, s), Point{});
  return Cross(start, s.c2) + Cross(s.c2, s.end);
}

// The signed area a closed outline of segments encloses, exactly: positive
// clockwise on a y-down screen.
double EnclosedArea(const std::vector<Segment>& segments);
