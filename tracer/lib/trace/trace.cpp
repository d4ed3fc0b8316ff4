#include "trace/trace.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "parallel/worker_pool.h"
#include "trace/grey/beside_pixels.h"
#include "trace/grey/cover_fit.h"
#include "trace/grey/faint_strokes.h"
#include "trace/grey/ink_match.h"
#include "trace/grey/pixel_covers.h"
#include "trace/grey/round_corners.h"
#include "trace/grey/sharp_corners.h"
#include "trace/grey/simplify_polygon.h"
#include "trace/grey/softness.h"
#include "trace/grey/step_fit.h"
#include "trace/grey/step_points.h"
#include "trace/grey/thin_ends.h"
#include "trace/grey/unblur.h"
#include "trace/lattice/adjust.h"
#include "trace/lattice/decompose.h"
#include "trace/lattice/edge_samples.h"
#include "trace/lattice/join.h"
#include "trace/lattice/lattice_sums.h"
#include "trace/lattice/polygon.h"
#include "trace/lattice/refine.h"
#include "trace/lattice/smooth.h"

namespace {

// Buffers one worker reuses across the paths of its chunks.
struct PathScratch {
  LatticeSums sums;
  PolygonScratch search;
  PathPolygon polygon;
  EdgeSamples midpoints;
  RefineScratch refine;
  OffsetScratch offset;
  StepPoints steps;
  std::vector<Line> fits;
  SimplifyScratch simplify;
  CornerScratch corners;
  StepFitScratch stepFit;
  ThinEndScratch thinEnds;
  RoundScratch round;
  std::vector<std::int32_t> origins;
  InkScratch ink;
  CoverScratch cover;
};

// What the component pass takes of a path with holes, or a hole, from the
// path's own trace: whether its greys placed any step, and the covers of
// the pixels beside its steps, which give those pixels again (a fifth of
// the pixels' own size: a frame of noise has millions of such paths).
struct KeptGreys {
  bool placed = false;
  StepPoints covers;  // its covers and shares alone
};

// One path to trace, and what the stages need to know of it.
struct PathJob {
  const LatticePoint* p;
  const LatticePath& path;
  bool alone;       // an outer path without holes: the pixels beside it are its alone
  KeptGreys* kept;  // where a member of a matched component keeps its greys, or null
};

// A longer path is left as the stages before the fit to the covers placed
// it: the fit keeps about a hundred bytes a step, and one path the length of
// a maze-like frame's would take more memory than the rest of the work.
constexpr int kLongestFittedPath = 1 << 15;

// A path this long has the buffers of each stage let go once the stage is
// done: a maze-like frame's one path would otherwise keep every stage's at
// its full length to the end, several times what the work needs at once,
// and on a frame of noise each worker would keep its longest path's. At
// 1 << 13, a 4K frame of noise at the threshold peaks at 656 MB, against
// 722 MB at 1 << 16 and 472 MB with --binary.
constexpr int kLongestKeptBuffers = 1 << 13;

template <class Buffers>
void LetGo(Buffers& buffers, int n) {
  if (n > kLongestKeptBuffers) buffers = Buffers{};
}

// The grey stages after smoothing: corners, curves, thin ends, rounded
// corners and corners placed by the step points and the covers of their
// pixels. A corner the greys show rounded becomes an arc before the rest
// are pulled to their pixels.
void FitToSteps(const LatticePoint* p, int n, const TraceOptions& options, PathScratch& s,
                Outline& outline) {
  const std::vector<std::int32_t>& vertices = s.polygon.vertices;
  MarkSharpCorners(s.steps, n, p, vertices, s.fits, options.alphamax, outline.segments, s.corners);
  FitCurvesToSteps(s.steps, n, vertices, outline.segments, s.stepFit);
  SplitThinEnds(s.steps, n, p, vertices, s.fits, outline.segments, s.origins, s.thinEnds);
  FitBulgesToCovers(s.steps, n, p, vertices, s.origins, outline.segments);
  RoundCornersToCovers(s.steps, n, p, vertices, s.origins, outline.segments, s.round);
  PullCornersToCovers(s.steps, n, p, vertices, s.origins, outline.segments);
  LetGo(s.corners, n);
  LetGo(s.stepFit, n);
  LetGo(s.thinEnds, n);
  LetGo(s.round, n);
  LetGo(s.fits, n);
  LetGo(s.origins, n);
}

// The joined curves (it has some) of an outer path without holes moved to
// enclose the ink its pixels' greys hold. A path with holes shares the
// pixels between it and them, so only one alone says how much ink is its.
void HoldInkToGreys(const LatticePoint* p, int n, const LatticePath& path, PathScratch& s,
                    Outline& outline) {
  InkScratch& ink = s.ink;
  ink.inkAt.assign(static_cast<std::size_t>(n), 0.0);
  const double beyond = InkBeyondLattice(p, n, s.steps, ink, ink.inkAt.data());
  // Each curve towards its own pixels' ink first, then all of them
  // together towards the whole.
  MatchInkAlong(p, n, ink.inkAt.data(), outline.segments, ink);
  MatchInkToGreys(static_cast<double>(path.area) * path.sign + beyond, outline.segments, ink);
}

// The grey stages after joining: the ink an outline alone encloses, then the
// cover of each pixel beside its path.
void HoldToGreys(const PathJob& job, PathScratch& s, Outline& outline) {
  const int n = job.path.length;
  // Holding the ink counts the pixels beside the path, which the covers
  // are fitted to.
  const bool counted = job.alone && HasCurves(outline.segments);
  if (counted) HoldInkToGreys(job.p, n, job.path, s, outline);
  if (job.kept) {
    StepPoints& kept = job.kept->covers;
    kept.inkCover = s.steps.inkCover, kept.paperCover = s.steps.paperCover;
    kept.turnCover = s.steps.turnCover;
    kept.inkShare = s.steps.inkShare, kept.paperShare = s.steps.paperShare;
  }
  if (n > kLongestFittedPath) return;
  if (!counted) {
    s.ink.pixels.clear();
    AddBesidePixels(job.p, n, s.steps, s.ink.pixels);
  }
  FitToPixelCovers(s.ink.pixels, job.path.sign, outline.segments, s.cover);
}

// The curves fitted to the greys are joined in runs of at most this many:
// along a long straight edge of noisy greys they are many and gentle, and a
// run is checked point by point. Chosen on the grey bench and the speed
// frames: from 32 to 8, no figure of the bench moves by 0.001, the large
// shapes frame takes 354 M instructions rather than 503, a frame of fine
// slanted stripes 0.34 s rather than 0.82.
constexpr int kLongestJoinedGreyRun = 8;

// Every stage of one path, in the order they run. The greys' stages run
// where its greys place some step; a path whose greys move none is traced
// by the lattice alone, its steps' midpoints standing for the edge.
void TracePath(const PathJob& job, const TraceOptions& options, const GreyLevels* greys,
               PathScratch& s, Outline& outline) {
  const LatticePoint* p = job.p;
  const int n = job.path.length;
  ComputeLatticeSums(p, n, s.sums);
  FindOptimalPolygon(p, n, s.sums, s.search, s.polygon.vertices);
  LetGo(s.search, n);
  const bool placed = greys && PlaceStepPoints(p, n, *greys, s.offset, s.steps);
  LetGo(s.offset, n);
  if (job.kept) job.kept->placed = placed;
  if (placed) {
    LetGo(s.sums, n);
    SimplifyGreyPolygon(s.steps, n, p, s.polygon.vertices, s.fits, s.simplify);
    LetGo(s.simplify, n);
    EdgeLinesOfFits(p, n, s.steps, s.fits, s.polygon);
  } else {
    MidpointSamples(p, n, s.midpoints);
    FitEdgeLines(p, n, s.sums, s.polygon);
    LetGo(s.sums, n);
  }
  const EdgeSamples& samples = placed ? static_cast<const EdgeSamples&>(s.steps) : s.midpoints;
  PlaceVertices(p, s.polygon);
  LatticeVertices(p, s.polygon);
  SmoothPolygon(s.polygon.placed, BoxShape(samples, s.polygon), options.alphamax, outline.segments);
  RefineOutline(p, n, samples, options.alphamax, s.polygon, outline.segments, s.refine);
  if (placed) {
    FitToSteps(p, n, options, s, outline);
  } else {
    // The pixels' area is the fair estimate of the shape's.
    MatchEnclosedArea(s.polygon.placed, static_cast<double>(job.path.area) * job.path.sign,
                      outline.segments);
  }
  LetGo(s.refine, n);
  LetGo(s.midpoints, n);
  if (options.opttolerance > 0)
    JoinCurves(outline.segments, options.opttolerance,
               placed ? kLongestJoinedGreyRun : kLongestJoinedRun);
  if (placed) HoldToGreys(job, s, outline);
  LetGo(s.steps, n);
  LetGo(s.polygon, n);
}

// Components matched with their holes are letters and the like: a region
// with many holes, or a long outline, is one task that would hold up the
// end, and a shift of a fraction of a pixel means little to its area.
constexpr std::uint32_t kMostMatchedHoles = 8;
constexpr std::int32_t kLongestMatchedComponent = 4096;

// The outer paths with holes that are matched with them, and each one's
// members in a row: the outer path, then its holes.
struct Components {
  std::vector<std::uint32_t> start;  // path i's members: [start[i], start[i + 1])
  std::vector<std::uint32_t> members;
  std::vector<std::uint32_t> roots;
};

Components MatchedComponents(const Decomposition& d, const std::vector<std::uint8_t>& alone) {
  const std::size_t count = d.paths.size();
  Components c;
  c.start.assign(count + 1, 0);
  for (std::size_t i = 0; i < count; ++i) {
    const LatticePath& path = d.paths[i];
    if (path.sign > 0 && !alone[i]) ++c.start[i + 1];
    if (path.sign < 0 && path.parent >= 0) ++c.start[static_cast<std::size_t>(path.parent) + 1];
  }
  for (std::size_t i = 0; i < count; ++i) c.start[i + 1] += c.start[i];
  c.members.resize(c.start[count]);
  std::vector<std::uint32_t> next(c.start.begin(), c.start.end() - 1);
  for (std::size_t i = 0; i < count; ++i)
    if (d.paths[i].sign > 0 && !alone[i]) {
      c.members[next[i]++] = static_cast<std::uint32_t>(i);
      if (c.start[i + 1] - c.start[i] <= kMostMatchedHoles + 1 &&
          d.paths[i].length <= kLongestMatchedComponent)
        c.roots.push_back(static_cast<std::uint32_t>(i));
    }
  // A hole's nearest enclosing path is the outer one it is a hole of.
  for (std::size_t i = 0; i < count; ++i) {
    const LatticePath& path = d.paths[i];
    if (path.sign < 0 && path.parent >= 0)
      c.members[next[static_cast<std::size_t>(path.parent)]++] = static_cast<std::uint32_t>(i);
  }
  return c;
}

// Buffers one worker reuses across the components of its chunk.
struct ComponentScratch {
  InkScratch ink;
  std::vector<std::vector<Segment>*> outlines;
};

// An outer path with holes and its holes moved by one amount to enclose
// the ink their pixels' greys hold: the pixels of a ring a pixel or two
// thick lie beside both, and are counted once for the two. `members`: the
// path and its holes. It runs once all of them are traced, as other
// workers trace the holes.
void HoldComponentToGreys(const Decomposition& d, const std::uint32_t* members, std::size_t count,
                          std::vector<KeptGreys>& kept, Tracing& tracing,
                          ComponentScratch& scratch) {
  InkScratch& ink = scratch.ink;
  ink.pixels.clear();
  scratch.outlines.clear();
  double lattice = 0;
  bool curves = false;
  std::int32_t steps = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const LatticePath& path = d.paths[members[i]];
    lattice += static_cast<double>(path.area) * path.sign;
    const KeptGreys& own = kept[members[i]];
    if (own.placed)
      AddBesidePixels(d.points.data() + path.first, path.length, own.covers, ink.pixels, steps);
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
    if (kept[members[i]].placed)
      MatchInkAlong(d.points.data() + path.first, path.length, ink.inkAt.data() + steps,
                    *scratch.outlines[i], ink);
    steps += path.length;
  }
  MatchInkToGreys(lattice + beyond, scratch.outlines.data(), scratch.outlines.size(), ink);
}

// Runs job(index, scratch) for indices [0, count) in `chunks` chunks over the
// threads, each chunk with scratch of its own; an allocation that fails
// anywhere stops them all and is thrown here.
template <class Scratch, class Job>
void ForChunks(int chunks, int threads, const std::vector<std::size_t>& chunkStart, Job job) {
  std::atomic<bool> outOfMemory{false};
  ParallelFor(chunks, threads, [&](int chunk) {
    try {
      Scratch scratch;
      for (std::size_t k = chunkStart[chunk]; k < chunkStart[chunk + 1]; ++k) {
        if (outOfMemory.load(std::memory_order_relaxed)) return;
        job(k, scratch);
      }
    } catch (...) {
      // Only allocation can fail here.
      outOfMemory.store(true);
    }
  });
  if (outOfMemory.load()) throw std::bad_alloc();
}

// Every matched component held to its greys with its holes, in parallel.
void HoldComponentsToGreys(const Decomposition& d, const Components& c,
                           std::vector<KeptGreys>& kept, int threads, Tracing& tracing) {
  const std::size_t roots = c.roots.size();
  const int chunks = static_cast<int>(std::min<std::size_t>(roots, 16 * threads));
  if (chunks == 0) return;
  std::vector<std::size_t> chunkStart(static_cast<std::size_t>(chunks) + 1);
  for (int chunk = 0; chunk <= chunks; ++chunk) chunkStart[chunk] = roots * chunk / chunks;
  ForChunks<ComponentScratch>(
      chunks, threads, chunkStart, [&](std::size_t r, ComponentScratch& scratch) {
        const std::uint32_t root = c.roots[r];
        HoldComponentToGreys(d, c.members.data() + c.start[root], c.start[root + 1] - c.start[root],
                             kept, tracing, scratch);
      });
}

// Largest paths first, so that none is left to hold up the end; the small
// ones in chunks of about the same number of points, many more chunks than
// threads, so that the shared counter balances them. A path that would take
// a chunk past the target starts the next one: two large paths in one chunk
// would be the longest task. `order` gets the paths, the result each chunk's
// first place in it (and the end).
std::vector<std::size_t> PathChunks(const Decomposition& d, int threads,
                                    std::vector<std::uint32_t>& order) {
  const std::size_t count = d.paths.size();
  order.resize(count);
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
  return chunkStart;
}

// Each path's outline, its sign, parent and area from the decomposition.
void StartOutlines(const Decomposition& d, Tracing& tracing) {
  tracing.outlines.resize(d.paths.size());
  for (std::size_t i = 0; i < d.paths.size(); ++i) {
    Outline& o = tracing.outlines[i];
    o.sign = d.paths[i].sign;
    o.parent = d.paths[i].parent;
    o.area = d.paths[i].area;
  }
}

// The greys every grey stage reads, and the bitmap they trace. A soft
// picture's greys are made sharp first: every later stage reads them as an
// area-sampled picture of sharp edges. The result points into `map` and may
// point into `unblur`.
GreyLevels PrepareGreys(const GreyLevels& greys, int threads, Bitmap& bitmap, LevelMap& map,
                        UnblurScratch& unblur) {
  map = LocalLevels(greys, threads);
  GreyLevels levels = greys;
  levels.map = &map;
  const double softness = EstimateSoftness(levels, bitmap);
  if (softness > 0) levels = UnblurGreys(levels, softness, bitmap, unblur);
  FaintStrokeScratch faint;
  AddFaintStrokes(levels, bitmap, faint);
  return levels;
}

}  // namespace

Bitmap GreyTracedBitmap(Bitmap bitmap, const GreyLevels& greys, int threads) {
  LevelMap map;
  UnblurScratch unblur;
  PrepareGreys(greys, ResolveThreads(threads), bitmap, map, unblur);
  return bitmap;
}

Tracing TraceBitmap(Bitmap bitmap, const TraceOptions& options, int threads,
                    const GreyLevels* greys) {
  Tracing tracing;
  tracing.width = bitmap.width;
  tracing.height = bitmap.height;
  threads = ResolveThreads(threads);
  GreyLevels levels;
  LevelMap map;
  UnblurScratch unblur;
  if (greys) {
    levels = PrepareGreys(*greys, threads, bitmap, map, unblur);
    greys = &levels;
  }
  const Decomposition d = Decompose(bitmap, options.turdsize, options.turnPolicy, threads);
  bitmap = Bitmap{};
  const std::size_t count = d.paths.size();
  StartOutlines(d, tracing);
  std::vector<std::uint8_t> alone(count);
  for (std::size_t i = 0; i < count; ++i) alone[i] = d.paths[i].sign > 0;
  for (const LatticePath& path : d.paths)
    if (path.parent >= 0) alone[static_cast<std::size_t>(path.parent)] = 0;
  // The members of the components matched with their holes keep their
  // greys for the component pass, which follows every path's own.
  Components components;
  std::vector<KeptGreys> kept;
  if (greys) {
    components = MatchedComponents(d, alone);
    kept.resize(count);
  }
  std::vector<std::uint8_t> keeps(count, 0);
  for (std::uint32_t root : components.roots)
    for (std::uint32_t k = components.start[root]; k < components.start[root + 1]; ++k)
      keeps[components.members[k]] = 1;

  std::vector<std::uint32_t> order;
  const std::vector<std::size_t> chunkStart = PathChunks(d, threads, order);
  ForChunks<PathScratch>(static_cast<int>(chunkStart.size() - 1), threads, chunkStart,
                         [&](std::size_t k, PathScratch& scratch) {
                           const std::size_t i = order[k];
                           const LatticePath& path = d.paths[i];
                           const PathJob job{d.points.data() + path.first, path, alone[i] != 0,
                                             keeps[i] ? &kept[i] : nullptr};
                           TracePath(job, options, greys, scratch, tracing.outlines[i]);
                         });
  if (greys) HoldComponentsToGreys(d, components, kept, threads, tracing);
  return tracing;
}
