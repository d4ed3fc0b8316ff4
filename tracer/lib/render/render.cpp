#include "render/render.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>

#include "greymap_size.h"
#include "parallel/wait_point.h"
#include "parallel/worker_pool.h"
#include "render/accumulate.h"
#include "render/flatten.h"

namespace {

// A band's accumulation cells fill at most half a megabyte, so every worker's
// band sits in cache and memory does not grow with the picture. Band sizes
// and the workers' memory budget were chosen by hand.
constexpr std::size_t kCellsPerBand = std::size_t{1} << 17;
constexpr int kMaxBandRows = 256;
constexpr std::size_t kWorkerMemory = std::size_t{32} << 20;
// Chunks x bands entries of bookkeeping while listing segments by band.
constexpr std::size_t kSceneEntries = std::size_t{1} << 18;

// A segment as one band sees it. A curve taller than a band lists only the
// steps of its flattening that reach the band, so it is flattened about
// once in all rather than once per band.
struct SegmentRef {
  std::uint32_t outline;
  std::uint32_t segment;
  std::uint32_t steps;      // steps of the whole curve; unused for corners
  std::uint32_t firstStep;  // steps [firstStep, lastStep] reach the band
  std::uint32_t lastStep;
};

// The outlines' segments, each listed under every band it reaches, so a band
// only walks its own edges.
struct Scene {
  const Tracing* tracing = nullptr;
  double scale = 1;
  int width = 0;
  int height = 0;
  int bandRows = 1;
  int bandCount = 0;
  std::vector<std::size_t> bandStart;  // bandCount + 1 offsets into refs
  std::vector<SegmentRef> refs;
};

inline Point SegmentStart(const Outline& o, std::size_t i) {
  return i == 0 ? o.segments.back().end : o.segments[i - 1].end;
}

int ChooseBandRows(int width, int height, int threads, int requested) {
  if (requested > 0) return std::min(requested, height);
  int rows = static_cast<int>(kCellsPerBand / (static_cast<std::size_t>(width) + 2));
  // Several bands per thread, so the threads stay busy to the end.
  const int perThread = (height + 4 * threads - 1) / (4 * threads);
  rows = std::min({rows, perThread, kMaxBandRows});
  return std::max(rows, 1);
}

// Which bands rows of the output reach.
struct BandMap {
  double height;  // rows of the output
  int bandRows;
  int lastBand;

  // The bands [*b0, *b1] that rows lo..hi (y, not yet floored) reach; false
  // when none or when the values are not numbers.
  bool Reach(double lo, double hi, int* b0, int* b1) const {
    if (!(lo < hi) || !(hi > 0) || !(lo < height)) return false;
    const int firstRow = static_cast<int>(std::max(0.0, std::floor(lo)));
    const int lastRow = static_cast<int>(std::min(height, std::ceil(hi))) - 1;
    *b0 = std::min(firstRow / bandRows, lastBand);
    *b1 = std::min(lastRow / bandRows, lastBand);
    return true;
  }
};

// Per band, the first and last step of the curve at hand that reach it;
// empty (lo > hi) between curves.
struct StepSpans {
  std::uint32_t* lo;
  std::uint32_t* hi;
};

// Marks in `spans` the steps of c (flattened in n steps, output pixels)
// that reach each of bands b0..b1.
void MarkCurveSteps(const BandMap& map, const Cubic& c, int n, int b0, int b1, StepSpans spans) {
  double a = c.p0.y;
  for (int j = 0; j < n; ++j) {
    const double e = StepStartY(c, j + 1, n);
    const double m = StepApexY(c, j, n, a, e);
    int c0, c1;
    if (map.Reach(std::min({a, m, e}), std::max({a, m, e}), &c0, &c1)) {
      // The widened control box bounds the chords: c0..c1 lies in b0..b1.
      for (int b = std::max(c0, b0); b <= std::min(c1, b1); ++b) {
        spans.lo[b] = std::min(spans.lo[b], static_cast<std::uint32_t>(j));
        spans.hi[b] = static_cast<std::uint32_t>(j);
      }
    }
    a = e;
  }
}

// Calls fn(band, ref) for every band that the curve s from p0 reaches, with
// the steps that reach it; `ref` names the segment.
template <class Fn>
void ListCurve(const BandMap& map, double k, Point p0, const Segment& s, SegmentRef ref,
               StepSpans spans, Fn&& fn) {
  const double minY = std::min({p0.y, s.c2.y, s.end.y, s.c1.y});
  const double maxY = std::max({p0.y, s.c2.y, s.end.y, s.c1.y});
  int b0, b1;
  // The chords may stray outside the control points by the tolerance.
  if (!map.Reach(minY * k - kFlattenTolerance, maxY * k + kFlattenTolerance, &b0, &b1)) return;
  const Cubic c{p0 * k, s.c1 * k, s.c2 * k, s.end * k};
  ref.steps = static_cast<std::uint32_t>(CubicSteps(c, kFlattenTolerance));
  ref.lastStep = ref.steps - 1;
  if (b0 == b1) {
    fn(b0, ref);
    return;
  }
  MarkCurveSteps(map, c, static_cast<int>(ref.steps), b0, b1, spans);
  for (int b = b0; b <= b1; ++b) {
    if (spans.lo[b] <= spans.hi[b]) {
      ref.firstStep = spans.lo[b];
      ref.lastStep = spans.hi[b];
      fn(b, ref);
    }
    spans.lo[b] = UINT32_MAX;
    spans.hi[b] = 0;
  }
}

// Calls fn(band, ref) for every band each segment of outlines [first, last)
// reaches, in order; k is the scale.
template <class Fn>
void ListSegments(const Tracing& tracing, const BandMap& map, double k, std::size_t first,
                  std::size_t last, StepSpans spans, Fn&& fn) {
  for (std::size_t oi = first; oi < last; ++oi) {
    const Outline& o = tracing.outlines[oi];
    for (std::size_t si = 0; si < o.segments.size(); ++si) {
      const Segment& s = o.segments[si];
      const Point p0 = SegmentStart(o, si);
      const SegmentRef ref{static_cast<std::uint32_t>(oi), static_cast<std::uint32_t>(si), 0, 0, 0};
      if (s.kind == SegmentKind::Bezier) {
        ListCurve(map, k, p0, s, ref, spans, fn);
        continue;
      }
      const double minY = std::min({p0.y, s.c2.y, s.end.y});
      const double maxY = std::max({p0.y, s.c2.y, s.end.y});
      int b0, b1;
      if (!map.Reach(minY * k, maxY * k, &b0, &b1)) continue;
      for (int b = b0; b <= b1; ++b) fn(b, ref);
    }
  }
}

// Chunks of whole outlines, listed in parallel: element c is chunk c's
// first outline, the last element the end. Each chunk keeps its own count
// per band, so refs land in every band in outline order whatever the
// chunking.
std::vector<std::size_t> ChunkOutlines(const Tracing& tracing, std::size_t bands, int threads) {
  std::size_t segments = 0;
  for (const Outline& o : tracing.outlines) segments += o.segments.size();
  std::size_t chunkCount = 1;
  if (threads > 1 && segments >= 16384)
    chunkCount =
        std::clamp<std::size_t>(kSceneEntries / bands, 1, 4 * static_cast<std::size_t>(threads));
  std::vector<std::size_t> chunkStart{0};
  for (std::size_t oi = 0, inChunk = 0; oi < tracing.outlines.size(); ++oi) {
    inChunk += tracing.outlines[oi].segments.size();
    if (inChunk * chunkCount >= segments && chunkStart.size() < chunkCount &&
        oi + 1 < tracing.outlines.size()) {
      chunkStart.push_back(oi + 1);
      inChunk = 0;
    }
  }
  chunkStart.push_back(tracing.outlines.size());
  return chunkStart;
}

// Turns each chunk's count of refs per band (chunk-major) into its first
// slot in that band, the bands' refs one after another in `bandStart`;
// answers the number of refs.
std::size_t CountsToSlots(std::size_t chunkCount, std::size_t bands,
                          std::vector<std::size_t>& counts, std::vector<std::size_t>& bandStart) {
  std::size_t total = 0;
  for (std::size_t b = 0; b < bands; ++b) {
    bandStart[b] = total;
    for (std::size_t chunk = 0; chunk < chunkCount; ++chunk) {
      const std::size_t n = counts[chunk * bands + b];
      counts[chunk * bands + b] = total;
      total += n;
    }
  }
  bandStart[bands] = total;
  return total;
}

Scene BuildScene(const Tracing& tracing, double scale, int bandRowsRequested, int threads) {
  Scene scene;
  scene.tracing = &tracing;
  scene.scale = scale;
  GreymapSize(tracing.width, tracing.height, scale, &scene.width, &scene.height);
  scene.bandRows = ChooseBandRows(scene.width, scene.height, threads, bandRowsRequested);
  scene.bandCount = (scene.height + scene.bandRows - 1) / scene.bandRows;
  scene.bandStart.assign(static_cast<std::size_t>(scene.bandCount) + 1, 0);
  const BandMap map{static_cast<double>(scene.height), scene.bandRows, scene.bandCount - 1};
  const std::size_t bands = static_cast<std::size_t>(scene.bandCount);

  const std::vector<std::size_t> chunkStart = ChunkOutlines(tracing, bands, threads);
  const std::size_t chunkCount = chunkStart.size() - 1;
  std::vector<std::size_t> counts(chunkCount * bands, 0);
  std::vector<std::uint32_t> stepLo(chunkCount * bands, UINT32_MAX), stepHi(chunkCount * bands, 0);
  auto listChunk = [&](int chunk, auto&& fn) {
    const StepSpans spans{stepLo.data() + chunk * bands, stepHi.data() + chunk * bands};
    ListSegments(tracing, map, scale, chunkStart[chunk], chunkStart[chunk + 1], spans, fn);
  };
  // Counted first, then filled in, so that the refs take no more room than
  // they need.
  const int chunks = static_cast<int>(chunkCount);
  ParallelFor(chunks, threads, [&](int chunk) {
    std::size_t* n = counts.data() + chunk * bands;
    listChunk(chunk, [&](int b, const SegmentRef&) { ++n[b]; });
  });
  scene.refs.resize(CountsToSlots(chunkCount, bands, counts, scene.bandStart));
  ParallelFor(chunks, threads, [&](int chunk) {
    std::size_t* next = counts.data() + chunk * bands;
    listChunk(chunk, [&](int b, const SegmentRef& ref) { scene.refs[next[b]++] = ref; });
  });
  return scene;
}

// Accumulates every edge of band b; the band's cells must be zero.
void AccumulateBand(const Scene& scene, int b, AccumulationBand& band) {
  band.top = b * scene.bandRows;
  band.rows = std::min(scene.bandRows, scene.height - band.top);
  ResetSpans(band);
  const double k = scene.scale;
  for (std::size_t i = scene.bandStart[b]; i < scene.bandStart[b + 1]; ++i) {
    const SegmentRef ref = scene.refs[i];
    const Outline& o = scene.tracing->outlines[ref.outline];
    const Segment& s = o.segments[ref.segment];
    const Point p0 = SegmentStart(o, ref.segment) * k, p2 = s.c2 * k, p3 = s.end * k;
    if (s.kind == SegmentKind::Corner) {
      AccumulateLine(band, p0.x, p0.y, p2.x, p2.y);
      AccumulateLine(band, p2.x, p2.y, p3.x, p3.y);
      continue;
    }
    const Cubic c{p0, s.c1 * k, p2, p3};
    const int n = static_cast<int>(ref.steps);
    Point a = StepStart(c, static_cast<int>(ref.firstStep), n);
    for (int j = static_cast<int>(ref.firstStep); j <= static_cast<int>(ref.lastStep); ++j) {
      const Point e = StepStart(c, j + 1, n);
      const Point m = StepApex(c, j, n, a, e);
      AccumulateLine(band, a.x, a.y, m.x, m.y);
      AccumulateLine(band, m.x, m.y, e.x, e.y);
      a = e;
    }
  }
}

// Renders band b into `out` (its rows x width bytes).
void RenderBandGrey(const Scene& scene, int b, AccumulationBand& band, const GreyTable& table,
                    std::uint8_t* out) {
  const std::size_t w = static_cast<std::size_t>(scene.width);
  if (scene.bandStart[b] == scene.bandStart[b + 1]) {
    // No edges: the winding is zero throughout.
    const int rows = std::min(scene.bandRows, scene.height - b * scene.bandRows);
    std::memset(out, 255, w * static_cast<std::size_t>(rows));
    return;
  }
  AccumulateBand(scene, b, band);
  for (int r = 0; r < band.rows; ++r) {
    std::uint8_t* row = out + w * static_cast<std::size_t>(r);
    int lo = 0, hi = 0;
    FinishRow(band, r, &lo, &hi, [&](int x0, int x1, float c) {
      const std::uint8_t g = GreyOf(table, c);
      if (x1 - x0 == 1) {
        row[x0] = g;
      } else {
        std::memset(row + x0, g, static_cast<std::size_t>(x1 - x0));
      }
    });
    if (lo > hi) {
      std::memset(row, 255, w);
      continue;
    }
    std::memset(row, 255, static_cast<std::size_t>(lo));
    std::memset(row + hi + 1, 255, w - static_cast<std::size_t>(hi) - 1);
  }
}

struct Workspace {
  // Zeroed here, in the calling thread: workers touching fresh pages at once
  // queue on the kernel's page table locks.
  std::vector<float> cells;
  std::vector<std::int32_t> spanLo, spanHi;

  AccumulationBand Band(const Scene& scene) {
    AccumulationBand band;
    band.stride = scene.width + 2;
    band.width = scene.width;
    const std::size_t n = static_cast<std::size_t>(band.stride) * scene.bandRows;
    cells.assign(n, 0.0f);
    spanLo.assign(scene.bandRows, 0);
    spanHi.assign(scene.bandRows, 0);
    band.cells = cells.data();
    band.spanLo = spanLo.data();
    band.spanHi = spanHi.data();
    return band;
  }
};

// One slot of finished rows between the workers and the writer.
struct SlotState {
  std::atomic<int> band{-1};  // the band whose rows it holds
  std::atomic<int> sleepers{0};
  WaitPoint changed;
};

inline void CpuRelax() {
#if defined(__i386__) || defined(__x86_64__)
  __builtin_ia32_pause();
#endif
}

// Bytes of one band's finished rows.
inline std::size_t BandBytes(const Scene& scene) {
  return static_cast<std::size_t>(scene.width) * scene.bandRows;
}

// Rows of band b.
inline int BandRowsOf(const Scene& scene, int b) {
  return std::min(scene.bandRows, scene.height - b * scene.bandRows);
}

// How many threads render bands, the writer's included: at most `threads`
// and one per band, and as each costs a band's cells and two slots, their
// sum within kWorkerMemory.
int BandThreads(const Scene& scene, int threads) {
  const std::size_t perWorker =
      (static_cast<std::size_t>(scene.width) + 2) * scene.bandRows * sizeof(float) +
      2 * BandBytes(scene);
  const int affordable = static_cast<int>(std::max<std::size_t>(1, kWorkerMemory / perWorker));
  return std::min({threads, scene.bandCount, affordable});
}

// Every band rendered in turn on the calling thread and handed to the sink.
bool RenderSerially(const Scene& scene, const GreyTable& table, const RowSink& sink) {
  Workspace space;
  AccumulationBand band = space.Band(scene);
  std::vector<std::uint8_t> out(BandBytes(scene));
  for (int b = 0; b < scene.bandCount; ++b) {
    RenderBandGrey(scene, b, band, table, out.data());
    if (!sink(out.data(), b * scene.bandRows, BandRowsOf(scene, b))) return false;
  }
  return true;
}

// Bands rendered by worker threads and written in order by the calling
// thread, the writer, which renders a band itself when it comes to one no
// worker has taken: workers still being made cannot hold it up. Bands are
// taken in order, and workers may run ahead of the writer by at most
// `slotCount_` bands, band b going to slot b % slotCount_ until written. At
// most two threads ever wait on one slot: the worker of its next band for
// it to be written, and the writer for it to be rendered. A thread sleeps
// only after a short spin, and is woken only when it sleeps.
class BandPipeline {
 public:
  // Has all its memory before any worker starts: a band's cells for each of
  // `threads`, the writer's last.
  BandPipeline(const Scene& scene, const GreyTable& table, int threads)
      : scene_(scene),
        table_(table),
        bandBytes_(BandBytes(scene)),
        workers_(threads - 1),
        slotCount_(std::min(2 * threads, scene.bandCount)),
        slots_(bandBytes_ * slotCount_),
        state_(new SlotState[slotCount_]),
        spaces_(static_cast<std::size_t>(threads)) {
    for (Workspace& space : spaces_) bands_.push_back(space.Band(scene));
  }

  // Offers the work to the workers; Write must follow.
  void Start() {
    StartTasks(
        workers_,
        [](void* pipeline, int k) {
          auto& self = *static_cast<BandPipeline*>(pipeline);
          self.Work(self.bands_[k]);
        },
        this);
  }

  // Hands the bands to the sink in order as they are rendered, rendering
  // those no worker has taken, then waits for the workers. A refusal or a
  // throw from the sink stops them; what it threw is thrown again once they
  // have stopped.
  bool Write(const RowSink& sink) {
    bool ok = true;
    std::exception_ptr failure;
    for (int b = 0; b < scene_.bandCount && ok; ++b) {
      SlotState& slot = state_[b % slotCount_];
      int untaken = b;
      if (nextBand_.compare_exchange_strong(untaken, b + 1)) {
        RenderBandGrey(scene_, b, bands_[workers_], table_, SlotRows(b));
      } else {
        WaitFor(slot, [&] { return slot.band.load() == b; });
      }
      try {
        ok = sink(SlotRows(b), b * scene_.bandRows, BandRowsOf(scene_, b));
      } catch (...) {
        failure = std::current_exception();
        ok = false;
      }
      if (!ok) stop_.store(true);
      written_.store(b + 1);
      if (ok) {
        Wake(slot);  // its next band may go ahead
      } else {
        for (int i = 0; i < slotCount_; ++i) Wake(state_[i]);
      }
    }
    FinishTasks();
    if (failure) std::rethrow_exception(failure);
    return ok;
  }

 private:
  // One worker's loop: the next band not taken, once its slot is free.
  void Work(AccumulationBand& band) {
    for (;;) {
      const int b = nextBand_.fetch_add(1);
      if (b >= scene_.bandCount) return;
      SlotState& slot = state_[b % slotCount_];
      WaitFor(slot, [&] { return stop_.load() || b < written_.load() + slotCount_; });
      if (stop_.load()) return;
      RenderBandGrey(scene_, b, band, table_, SlotRows(b));
      slot.band.store(b);
      Wake(slot);
    }
  }

  std::uint8_t* SlotRows(int b) { return slots_.data() + bandBytes_ * (b % slotCount_); }

  static void Wake(SlotState& slot) {
    if (slot.sleepers.load() > 0) slot.changed.WakeAll();
  }

  template <class Ready>
  static void WaitFor(SlotState& slot, Ready ready) {
    for (int i = 0; i < kSpins; ++i) {
      if (ready()) return;
      CpuRelax();
    }
    ++slot.sleepers;  // before the check under the lock: a waker sees it or we see its change
    slot.changed.Wait(ready);
    --slot.sleepers;
  }

  // Checks of a slot before sleeping on it. Chosen by hand.
  static constexpr int kSpins = 256;

  const Scene& scene_;
  const GreyTable& table_;
  const std::size_t bandBytes_;
  const int workers_;
  const int slotCount_;
  std::vector<std::uint8_t> slots_;
  std::unique_ptr<SlotState[]> state_;
  std::vector<Workspace> spaces_;
  std::vector<AccumulationBand> bands_;
  std::atomic<int> nextBand_{0};
  std::atomic<int> written_{0};
  std::atomic<bool> stop_{false};
};

}  // namespace

GreyTable MakeGreyTable(double gamma) {
  if (!(gamma > 0) || !std::isfinite(gamma)) gamma = 1;
  GreyTable table;
  table.thresholds[0] = -std::numeric_limits<float>::infinity();
  for (int g = 1; g <= 255; ++g)
    table.thresholds[g] = static_cast<float>(std::pow((g - 0.5) / 255.0, gamma));
  table.thresholds[256] = std::numeric_limits<float>::infinity();
  int g = 0;
  for (int i = 0; i < GreyTable::kCells; ++i) {
    const float low = static_cast<float>(i) / GreyTable::kCells;
    const float high = static_cast<float>(i + 1) / GreyTable::kCells;
    while (low >= table.thresholds[g + 1]) ++g;
    GreyCell& cell = table.cells[i];
    cell.grey = static_cast<std::uint8_t>(g);
    cell.next = table.thresholds[g + 1];
    cell.crowded = g + 2 <= 256 && table.thresholds[g + 2] < high;
  }
  return table;
}

bool RenderGreymap(const Tracing& tracing, const RenderOptions& options, const RowSink& sink) {
  // More threads than processors gain nothing.
  const int threads = std::max(1, std::min(ResolveThreads(options.threads), ResolveThreads(0)));
  const Scene scene = BuildScene(tracing, options.scale, options.bandRows, threads);
  const GreyTable table = MakeGreyTable(options.gamma);
  const int bandThreads = BandThreads(scene, threads);
  if (bandThreads < 2) return RenderSerially(scene, table, sink);
  BandPipeline pipeline(scene, table, bandThreads);
  pipeline.Start();
  return pipeline.Write(sink);
}

std::vector<float> RenderCoverage(const Tracing& tracing, double scale, int bandRows) {
  const Scene scene = BuildScene(tracing, scale, bandRows, 1);
  std::vector<float> coverage(static_cast<std::size_t>(scene.width) * scene.height, 0.0f);
  Workspace space;
  AccumulationBand band = space.Band(scene);
  for (int b = 0; b < scene.bandCount; ++b) {
    if (scene.bandStart[b] == scene.bandStart[b + 1]) continue;
    AccumulateBand(scene, b, band);
    for (int r = 0; r < band.rows; ++r) {
      float* row = coverage.data() + static_cast<std::size_t>(band.top + r) * scene.width;
      int lo = 0, hi = 0;
      FinishRow(band, r, &lo, &hi,
                [&](int x0, int x1, float c) { std::fill(row + x0, row + x1, c); });
    }
  }
  return coverage;
}
