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

Scene BuildScene(const Tracing& tracing, double scale, int bandRowsRequested, int threads) {
  Scene scene;
  scene.tracing = &tracing;
  scene.scale = scale;
  GreymapSize(tracing.width, tracing.height, scale, &scene.width, &scene.height);
  scene.bandRows = ChooseBandRows(scene.width, scene.height, threads, bandRowsRequested);
  scene.bandCount = (scene.height + scene.bandRows - 1) / scene.bandRows;
  scene.bandStart.assign(static_cast<std::size_t>(scene.bandCount) + 1, 0);

  const double h = scene.height, k = scale;
  const int rowsPer = scene.bandRows, lastBand = scene.bandCount - 1;
  const std::size_t bands = static_cast<std::size_t>(scene.bandCount);
  // The bands [*b0, *b1] that rows lo..hi (y, not yet floored) reach; false
  // when none or when the values are not numbers.
  auto bandsOf = [&](double lo, double hi, int* b0, int* b1) {
    if (!(lo < hi) || !(hi > 0) || !(lo < h)) return false;
    const int firstRow = static_cast<int>(std::max(0.0, std::floor(lo)));
    const int lastRow = static_cast<int>(std::min(h, std::ceil(hi))) - 1;
    *b0 = std::min(firstRow / rowsPer, lastBand);
    *b1 = std::min(lastRow / rowsPer, lastBand);
    return true;
  };

  // Chunks of whole outlines, listed in parallel; each chunk keeps its own
  // count per band, so refs land in every band in outline order whatever
  // the chunking.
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
  chunkCount = chunkStart.size() - 1;
  std::vector<std::size_t> counts(chunkCount * bands, 0);
  // Per chunk and band, the first and last step of the curve at hand that
  // reach the band; put back to empty after each curve.
  std::vector<std::uint32_t> stepLo(chunkCount * bands, UINT32_MAX), stepHi(chunkCount * bands, 0);

  // Calls fn(band, ref) for every band each segment of the chunk reaches.
  auto forEachRef = [&](std::size_t chunk, auto&& fn) {
    std::uint32_t* lo = stepLo.data() + chunk * bands;
    std::uint32_t* hi = stepHi.data() + chunk * bands;
    for (std::size_t oi = chunkStart[chunk]; oi < chunkStart[chunk + 1]; ++oi) {
      const Outline& o = tracing.outlines[oi];
      for (std::size_t si = 0; si < o.segments.size(); ++si) {
        const Segment& s = o.segments[si];
        const Point p0 = SegmentStart(o, si);
        SegmentRef ref{static_cast<std::uint32_t>(oi), static_cast<std::uint32_t>(si), 0, 0, 0};
        double minY = std::min({p0.y, s.c2.y, s.end.y}), maxY = std::max({p0.y, s.c2.y, s.end.y});
        int b0, b1;
        if (s.kind == SegmentKind::Corner) {
          if (!bandsOf(minY * k, maxY * k, &b0, &b1)) continue;
          for (int b = b0; b <= b1; ++b) fn(b, ref);
          continue;
        }
        minY = std::min(minY, s.c1.y);
        maxY = std::max(maxY, s.c1.y);
        // The chords may stray outside the control points by the tolerance.
        if (!bandsOf(minY * k - kFlattenTolerance, maxY * k + kFlattenTolerance, &b0, &b1))
          continue;
        const Cubic c{p0 * k, s.c1 * k, s.c2 * k, s.end * k};
        ref.steps = static_cast<std::uint32_t>(CubicSteps(c, kFlattenTolerance));
        ref.lastStep = ref.steps - 1;
        if (b0 == b1) {
          fn(b0, ref);
          continue;
        }
        const int n = static_cast<int>(ref.steps);
        double a = c.p0.y;
        for (int j = 0; j < n; ++j) {
          const double e = StepStartY(c, j + 1, n);
          const double m = StepApexY(c, j, n, a, e);
          int c0, c1;
          if (bandsOf(std::min({a, m, e}), std::max({a, m, e}), &c0, &c1)) {
            // The widened control box bounds the chords: c0..c1 lies in b0..b1.
            for (int b = std::max(c0, b0); b <= std::min(c1, b1); ++b) {
              lo[b] = std::min(lo[b], static_cast<std::uint32_t>(j));
              hi[b] = static_cast<std::uint32_t>(j);
            }
          }
          a = e;
        }
        for (int b = b0; b <= b1; ++b) {
          if (lo[b] <= hi[b]) {
            ref.firstStep = lo[b];
            ref.lastStep = hi[b];
            fn(b, ref);
          }
          lo[b] = UINT32_MAX;
          hi[b] = 0;
        }
      }
    }
  };
  const int chunks = static_cast<int>(chunkCount);
  ParallelFor(chunks, threads, [&](int chunk) {
    std::size_t* n = counts.data() + chunk * bands;
    forEachRef(chunk, [&](int b, const SegmentRef&) { ++n[b]; });
  });
  // Turn the counts into each chunk's first slot in each band.
  std::size_t total = 0;
  for (std::size_t b = 0; b < bands; ++b) {
    scene.bandStart[b] = total;
    for (std::size_t chunk = 0; chunk < chunkCount; ++chunk) {
      const std::size_t n = counts[chunk * bands + b];
      counts[chunk * bands + b] = total;
      total += n;
    }
  }
  scene.bandStart[bands] = total;
  scene.refs.resize(total);
  ParallelFor(chunks, threads, [&](int chunk) {
    std::size_t* next = counts.data() + chunk * bands;
    forEachRef(chunk, [&](int b, const SegmentRef& ref) { scene.refs[next[b]++] = ref; });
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
  const std::size_t bandBytes = static_cast<std::size_t>(scene.width) * scene.bandRows;
  // Each worker costs a band's cells and two slots: keep their sum within
  // kWorkerMemory.
  const std::size_t perWorker =
      (static_cast<std::size_t>(scene.width) + 2) * scene.bandRows * sizeof(float) + 2 * bandBytes;
  const int affordable = static_cast<int>(std::max<std::size_t>(1, kWorkerMemory / perWorker));
  const int workers = std::min({threads, scene.bandCount, affordable});

  auto serial = [&] {
    Workspace space;
    AccumulationBand band = space.Band(scene);
    std::vector<std::uint8_t> out(bandBytes);
    for (int b = 0; b < scene.bandCount; ++b) {
      RenderBandGrey(scene, b, band, table, out.data());
      const int first = b * scene.bandRows;
      if (!sink(out.data(), first, std::min(scene.bandRows, scene.height - first))) return false;
    }
    return true;
  };
  if (workers <= 1) return serial();

  // Workers take bands in order and may run ahead of the writer by at most
  // `slotCount` bands, band b going to slot b % slotCount until written. At
  // most two threads ever wait on one slot: the worker of its next band for
  // it to be written, and the writer for it to be rendered. A thread sleeps
  // only after a short spin, and is woken only when it sleeps.
  const int slotCount = std::min(2 * workers, scene.bandCount);
  std::vector<std::uint8_t> slots(bandBytes * slotCount);
  std::unique_ptr<SlotState[]> state(new SlotState[slotCount]);
  std::vector<Workspace> spaces(static_cast<std::size_t>(workers));
  std::vector<AccumulationBand> bands;
  for (Workspace& s : spaces) bands.push_back(s.Band(scene));

  std::atomic<int> nextBand{0};
  std::atomic<int> written{0};
  std::atomic<bool> stop{false};
  auto wake = [&](SlotState& slot) {
    if (slot.sleepers.load() > 0) slot.changed.WakeAll();
  };
  auto waitFor = [&](SlotState& slot, auto ready) {
    for (int i = 0; i < 256; ++i) {
      if (ready()) return;
      CpuRelax();
    }
    ++slot.sleepers;  // before the check under the lock: a waker sees it or we see its change
    slot.changed.Wait(ready);
    --slot.sleepers;
  };

  auto work = [&](AccumulationBand& band) {
    for (;;) {
      const int b = nextBand.fetch_add(1);
      if (b >= scene.bandCount) return;
      SlotState& slot = state[b % slotCount];
      waitFor(slot, [&] { return stop.load() || b < written.load() + slotCount; });
      if (stop.load()) return;
      RenderBandGrey(scene, b, band, table, slots.data() + bandBytes * (b % slotCount));
      slot.band.store(b);
      wake(slot);
    }
  };
  using Work = decltype(work);
  struct Context {
    Work& render;
    std::vector<AccumulationBand>& bands;
  } context{work, bands};
  // Fewer tasks than asked still finish every band.
  const int started = StartTasks(
      workers,
      [](void* c, int k) {
        auto& context = *static_cast<Context*>(c);
        context.render(context.bands[k]);
      },
      &context);
  if (started == 0) {
    FinishTasks();
    return serial();
  }

  bool ok = true;
  std::exception_ptr failure;
  for (int b = 0; b < scene.bandCount && ok; ++b) {
    SlotState& slot = state[b % slotCount];
    waitFor(slot, [&] { return slot.band.load() == b; });
    const int first = b * scene.bandRows;
    try {
      ok = sink(slots.data() + bandBytes * (b % slotCount), first,
                std::min(scene.bandRows, scene.height - first));
    } catch (...) {
      failure = std::current_exception();  // passed on once the workers are joined
      ok = false;
    }
    if (!ok) stop.store(true);
    written.store(b + 1);
    if (ok) {
      wake(slot);  // its next band may go ahead
    } else {
      for (int i = 0; i < slotCount; ++i) wake(state[i]);
    }
  }
  FinishTasks();
  if (failure) std::rethrow_exception(failure);
  return ok;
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
