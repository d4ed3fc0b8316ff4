/*
 * Turns each path of the decomposed bitmap into an outline at the same index, carrying over its
 * sign, parent and area but dropping points along straight runs.
 */
#include "trace.h"

#include "decompose.h"

// Interim: every lattice vertex where the path turns becomes a sharp corner.
Tracing TraceBitmap(Bitmap bitmap, const TraceOptions& options, int threads) {
  Tracing tracing;
  tracing.width = bitmap.width;
  tracing.height = bitmap.height;
  Decomposition d = Decompose(bitmap, options.turdsize, options.turnPolicy, threads);
  tracing.outlines.resize(d.paths.size());
  for (std::size_t i = 0; i < d.paths.size(); ++i) {
    const LatticePath& path = d.paths[i];
    Outline& outline = tracing.outlines[i];
    outline.sign = path.sign;
    outline.parent = path.parent;
    outline.area = path.area;
    const LatticePoint* p = d.points.data() + path.first;
    const int n = path.length;
    for (int k = 0; k < n; ++k) {
      const LatticePoint& prev = p[(k + n - 1) % n];
      const LatticePoint& here = p[k];
      const LatticePoint& next = p[(k + 1) % n];
      // Whole steps are compared: after (0,0), (1,0), a next point of (2,0) drops the middle one,
      // while (1,1) keeps it.
      const bool turns =
          (here.x - prev.x) != (next.x - here.x) || (here.y - prev.y) != (next.y - here.y);
      if (!turns) continue;
      Segment s;
      s.kind = SegmentKind::Corner;
      s.c2 = Point{double(here.x), double(here.y)};
      // Ending on the corner itself leaves the straight run onwards to the next segment.
      s.end = s.c2;
      outline.segments.push_back(s);
    }
  }
  return tracing;
}
