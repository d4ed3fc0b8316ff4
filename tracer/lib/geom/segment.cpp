/*
 * Sums signed areas about the origin, walking the outline from its last segment's end.
 */
#include "geom/segment.h"

double EnclosedArea(const std::vector<Segment>& segments) {
  if (segments.empty()) return 0;
  double twice = 0;
  Point start = segments.back().end;
  for (const Segment& s : segments) {
    twice += TwiceSegmentArea(start, s);
    start = s.end;
  }
  return 0.5 * twice;
}
