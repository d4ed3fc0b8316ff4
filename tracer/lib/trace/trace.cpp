#include "trace/trace.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "parallel/worker_pool.h"
#include "trace/adjust.h"
#include "trace/cover_fit.h"
#include "trace/decompose.h"
#include "trace/grey_offsets.h"
#include "trace/grey_polygon.h"
#include "trace/ink_match.h"
#include "trace/join.h"
#include "trace/pixel_covers.h"
#include "trace/polygon.h"
#include "trace/refine.h"
#include "trace/smooth.h"
#include "trace/step_fit.h"

namespace {

// Buffers one worker reuses across the paths of its chunks.
struct CurveScratch {
  LatticeSums sums;
  PolygonScratch polygon;
  std::vector<std::int32_t> vertices;
  std::vector<EdgeLine> lines;
  std::vector<Point> adjusted;
  RefineScratch refine;
  OffsetScratch offset;
  StepPoints steps;
  std::vector<Point> lattice;
  std::vector<Line> fits;
  std::vector<std::int32_t> origins;
  InkScratch ink;
  CoverScratch cover;
};

// Buffers one worker reuses across the components of its chunk.
struct ComponentScratch {
  OffsetScratch offset;
  StepPoints steps;
  InkScratch ink;
  std::vector<std::vector<Segment>*> outlines;
  std::vector<std::uint8_t> placed;  // whether the greys moved any step of member i
};

// Today's lattice alone: the pixels' area is the fair estimate of the
// shape's.
void FitToLattice(const LatticePoint* p, int n, const LatticePath& path,
                  const TraceOptions& options, CurveScratch& scratch, Outline& outline) {
  FitEdgeLines(p, n, scratch.sums, nullptr, scratch.vertices, scratch.lines);
  PlaceVertices(p, scratch.vertices, scratch.lines, scratch.adjusted);
  SmoothPolygon(scratch.adjusted, options.alphamax, outline.segments);
  RefineOutline(p, n, scratch.sums, nullptr, nullptr, scratch.vertices, options.alphamax,
                scratch.lines, scratch.adjusted, outline.segments, scratch.refine);
  MatchEnclosedArea(scratch.adjusted, static_cast<double>(path.area) * path.sign, outline.segments);
}

// The polygon's edges and the curves fitted to the step points the greys
// placed; box corners are still told by the lattice.
void FitToSteps(const LatticePoint* p, int n, const TraceOptions& options, CurveScratch& scratch,
                Outline& outline) {
  StepPoints& steps = scratch.steps;
  SimplifyGreyPolygon(steps, n, p, scratch.vertices, scratch.fits);
  FitEdgeLines(p, n, scratch.sums, &steps, scratch.vertices, scratch.lines, &scratch.fits);
  PlaceVertices(p, scratch.vertices, scratch.lines, scratch.adjusted);
  scratch.lattice.resize(scratch.vertices.size());
  for (std::size_t t = 0; t < scratch.vertices.size(); ++t) {
    const LatticePoint q = p[scratch.vertices[t]];
    scratch.lattice[t] = Point{static_cast<double>(q.x), static_cast<double>(q.y)};
  }
  SmoothPolygon(scratch.adjusted, options.alphamax, outline.segments, &scratch.lattice);
  RefineOutline(p, n, scratch.sums, &steps, &scratch.lattice, scratch.vertices, options.alphamax,
                scratch.lines, scratch.adjusted, outline.segments, scratch.refine);
  MarkSharpCorners(steps, n, p, scratch.vertices, scratch.fits, options.alphamax, outline.segments);
  FitCurvesToSteps(steps, n, scratch.vertices, outline.segments);
  SplitThinEnds(steps, n, p, scratch.vertices, scratch.fits, outline.segments, scratch.origins);
  FitBulgesToCovers(steps, n, p, scratch.vertices, scratch.origins, outline.segments);
  PullCornersToCovers(steps, n, p, scratch.vertices, scratch.origins, outline.segments);
}

// The joined curves (it has some) of an outer path without holes moved to
// enclose the ink its pixels' greys hold. A path with holes shares the
// pixels between it and them, so only one alone says how much ink is its.
void HoldInkToGreys(const LatticePoint* p, int n, const LatticePath& path, CurveScratch& scratch,
                    Outline& outline) {
  InkScratch& ink = scratch.ink;
  ink.inkAt.assign(static_cast<std::size_t>(n), 0.0);
  const double beyond = InkBeyondLattice(p, n, scratch.steps, ink, ink.inkAt.data());
  // Each curve towards its own pixels' ink first, then all of them
  // together towards the whole.
  MatchInkAlong(p, n, ink.inkAt.data(), outline.segments, ink);
  MatchInkToGreys(static_cast<double>(path.area) * path.sign + beyond, outline.segments, ink);
}

// A longer path is left as the stages before the fit to the covers placed
// it: the fit keeps about a hundred bytes a step, and one path the length of
// a maze-like frame's would take more memory than the rest of the work.
constexpr int kLongestFittedPath = 1 << 15;

void TracePath(const Decomposition& d, const LatticePath& path, bool alone,
               const TraceOptions& options, const GreyLevels* greys, CurveScratch& scratch,
               Outline& outline) {
  const LatticePoint* p = d.points.data() + path.first;
  const int n = path.length;
  ComputeLatticeSums(p, n, scratch.sums);
  FindOptimalPolygon(p, n, scratch.sums, scratch.polygon, scratch.vertices);
  // A path whose greys move no step is traced as the lattice alone.
  const bool placed = greys && PlaceStepPoints(p, n, *greys, scratch.offset, scratch.steps);
  if (placed) {
    FitToSteps(p, n, options, scratch, outline);
  } else {
    FitToLattice(p, n, path, options, scratch, outline);
  }
  if (options.opttolerance > 0) JoinCurves(outline.segments, options.opttolerance);
  if (!placed) return;
  // Holding the ink counts the pixels beside the path, which the covers
  // are fitted to.
  const bool counted = alone && HasCurves(outline.segments);
  if (counted) HoldInkToGreys(p, n, path, scratch, outline);
  if (n > kLongestFittedPath) return;
  if (!counted) {
    scratch.ink.pixels.clear();
    AddBesidePixels(p, n, scratch.steps, scratch.ink.pixels);
  }
  FitToPixelCovers(scratch.ink.pixels, path.sign, outline.segments, scratch.cover);
}

// An outer path with holes and its holes moved by one amount to enclose
// the ink their pixels' greys hold: the pixels of a ring a pixel or two
// thick lie beside both, and are counted once for the two. `members`: the
// path and its holes.
void HoldComponentToGreys(const Decomposition& d, const GreyLevels& greys,
                          const std::uint32_t* members, std::size_t count, Tracing& tracing,
                          ComponentScratch& scratch) {
  InkScratch& ink = scratch.ink;
  ink.pixels.clear();
  scratch.outlines.clear();
  scratch.placed.assign(count, 0);
  double lattice = 0;
  bool curves = false;
  int steps = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const LatticePath& path = d.paths[members[i]];
    const LatticePoint* p = d.points.data() + path.first;
    lattice += static_cast<double>(path.area) * path.sign;
    scratch.placed[i] = PlaceStepPoints(p, path.length, greys, scratch.offset, scratch.steps);
    if (scratch.placed[i]) AddBesidePixels(p, path.length, scratch.steps, ink.pixels, steps);
    steps += path.length;
    std::vector<Segment>& segments = tracing.outlines[members[i]].segments;
    curves = curves || HasCurves(segments);
    scratch.outlines.push_back(&segments);
  }
  if (!curves || ink.pixels.empty()) return;
  ink.inkAt.assign(static_cast<std::size_t>(steps), 0.0);
  const double beyond = InkOfBesidePixels(ink.pixels, ink.inkAt.data());
  steps = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const LatticePath& path = d.paths[members[i]];
    if (scratch.placed[i])
      MatchInkAlong(d.points.data() + path.first, path.length, ink.inkAt.data() + steps,
                    *scratch.outlines[i], ink);
    steps += path.length;
  }
  MatchInkToGreys(lattice + beyond, scratch.outlines.data(), scratch.outlines.size(), ink);
}

// Components matched with their holes are letters and the like: a region
// with many holes, or a long outline, is one task that would hold up the
// end, and a shift of a fraction of a pixel means little to its area.
constexpr std::uint32_t kMostMatchedHoles = 8;
constexpr std::int32_t kLongestMatchedComponent = 4096;

// Every outer path with holes held to its greys with them, in parallel.
void HoldComponentsToGreys(const Decomposition& d, const GreyLevels& greys,
                           const std::vector<std::uint8_t>& alone, int threads, Tracing& tracing) {
  const std::size_t count = d.paths.size();
  // Each component's members in a row: the outer path, then its holes.
  std::vector<std::uint32_t> start(count + 1, 0);
  for (std::size_t i = 0; i < count; ++i) {
    const LatticePath& path = d.paths[i];
    if (path.sign > 0 && !alone[i]) ++start[i + 1];
    if (path.sign < 0 && path.parent >= 0) ++start[static_cast<std::size_t>(path.parent) + 1];
  }
  for (std::size_t i = 0; i < count; ++i) start[i + 1] += start[i];
  std::vector<std::uint32_t> members(start[count]);
  std::vector<std::uint32_t> next(start.begin(), start.end() - 1);
  std::vector<std::uint32_t> roots;
  for (std::size_t i = 0; i < count; ++i)
    if (d.paths[i].sign > 0 && !alone[i]) {
      members[next[i]++] = static_cast<std::uint32_t>(i);
      if (start[i + 1] - start[i] <= kMostMatchedHoles + 1 &&
          d.paths[i].length <= kLongestMatchedComponent)
        roots.push_back(static_cast<std::uint32_t>(i));
    }
  // A hole's nearest enclosing path is the outer one it is a hole of.
  for (std::size_t i = 0; i < count; ++i) {
    const LatticePath& path = d.paths[i];
    if (path.sign < 0 && path.parent >= 0)
      members[next[static_cast<std::size_t>(path.parent)]++] = static_cast<std::uint32_t>(i);
  }
  const int chunks = static_cast<int>(std::min<std::size_t>(roots.size(), 16 * threads));
  std::atomic<bool> outOfMemory{false};
  ParallelFor(chunks, threads, [&](int chunk) {
    try {
      ComponentScratch scratch;
      const std::size_t first = roots.size() * chunk / chunks;
      const std::size_t last = roots.size() * (chunk + 1) / chunks;
      for (std::size_t r = first; r < last; ++r) {
        const std::uint32_t root = roots[r];
        HoldComponentToGreys(d, greys, members.data() + start[root], start[root + 1] - start[root],
                             tracing, scratch);
      }
    } catch (...) {
      // Only allocation can fail here.
      outOfMemory.store(true);
    }
  });
  if (outOfMemory.load()) throw std::bad_alloc();
}

}  // namespace

Tracing TraceBitmap(Bitmap bitmap, const TraceOptions& options, int threads,
                    const GreyLevels* greys) {
  Tracing tracing;
  tracing.width = bitmap.width;
  tracing.height = bitmap.height;
  threads = ResolveThreads(threads);
  GreyLevels levels;
  if (greys) {
    levels = WithPictureLevels(*greys, threads);
    greys = &levels;
  }
  const Decomposition d = Decompose(bitmap, options.turdsize, options.turnPolicy, threads);
  bitmap = Bitmap{};
  const std::size_t count = d.paths.size();
  tracing.outlines.resize(count);
  // An outer path without holes: the pixels beside it are its alone.
  std::vector<std::uint8_t> alone(count);
  for (std::size_t i = 0; i < count; ++i) alone[i] = d.paths[i].sign > 0;
  for (const LatticePath& path : d.paths)
    if (path.parent >= 0) alone[static_cast<std::size_t>(path.parent)] = 0;
  for (std::size_t i = 0; i < count; ++i) {
    Outline& o = tracing.outlines[i];
    o.sign = d.paths[i].sign;
    o.parent = d.paths[i].parent;
    o.area = d.paths[i].area;
  }

  // Largest paths first, so that none is left to hold up the end; the small
  // ones in chunks of about the same number of points, many more chunks
  // than threads, so that the shared counter balances them. A path that
  // would take a chunk past the target starts the next one: two large
  // paths in one chunk would be the longest task.
  std::vector<std::uint32_t> order(count);
  for (std::size_t i = 0; i < count; ++i) order[i] = static_cast<std::uint32_t>(i);
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return d.paths[a].length > d.paths[b].length;
  });
  std::vector<std::size_t> chunkStart{0};
  const std::size_t target =
      std::max<std::size_t>(4096, d.points.size() / (static_cast<std::size_t>(threads) * 16 + 1));
  std::size_t points = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t length = static_cast<std::size_t>(d.paths[order[k]].length);
    if (points > 0 && points + length > target) {
      chunkStart.push_back(k);
      points = 0;
    }
    points += length;
  }
  chunkStart.push_back(count);
  const int chunks = static_cast<int>(chunkStart.size() - 1);
  std::atomic<bool> outOfMemory{false};
  ParallelFor(chunks, threads, [&](int chunk) {
    try {
      CurveScratch scratch;
      for (std::size_t k = chunkStart[chunk]; k < chunkStart[chunk + 1]; ++k) {
        if (outOfMemory.load(std::memory_order_relaxed)) return;
        const std::size_t i = order[k];
        TracePath(d, d.paths[i], alone[i] != 0, options, greys, scratch, tracing.outlines[i]);
      }
    } catch (...) {
      // Only allocation can fail here.
      outOfMemory.store(true);
    }
  });
  if (outOfMemory.load()) throw std::bad_alloc();
  if (greys) HoldComponentsToGreys(d, *greys, alone, threads, tracing);
  return tracing;
}
