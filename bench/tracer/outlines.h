// Outlines as closed polylines, to measure a traced outline against the
// exact one: its length, and how far its points stray. The traced outlines
// come from the program's SVG output, whose path data this reads.
#pragma once

#include <string>
#include <vector>

#include "tracing.h"

namespace bench {

using Polyline = std::vector<Point>;  // closed: the last point joins the first

// The path data of every <path d="..."> in `svg` (commands M m L l H h V v
// C c Z z, as SVG defines them) as polylines whose cubics are cut into steps
// of at most about `step`. False, with `error` set, on anything else.
bool ParseSvgOutlines(const std::string& svg, double step, std::vector<Polyline>& outlines,
                      std::string& error);

// The outlines of `tracing`, cut the same way.
std::vector<Polyline> Flatten(const Tracing& tracing, double step);

double TotalLength(const std::vector<Polyline>& outlines);

// Distances to the segments of a set of polylines, through a grid of cells
// one pixel wide.
class SegmentIndex {
 public:
  explicit SegmentIndex(const std::vector<Polyline>& outlines);
  // The distance from `p` to the nearest segment, or `cap` when none is nearer.
  double Distance(Point p, double cap) const;

 private:
  struct Piece {
    Point a, b;
  };
  std::vector<Piece> pieces_;
  std::vector<std::vector<int>> cells_;
  int left_ = 0, top_ = 0, columns_ = 0, rows_ = 0;
};

// The largest distance of a point of `traced` from the outlines of `truth`,
// capped at `cap`.
double Farthest(const std::vector<Polyline>& traced, const SegmentIndex& truth, double cap);

}  // namespace bench
