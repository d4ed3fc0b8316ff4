// Per-frame pixel conversions at 1920 x 1080: pixels per second, and the time
// taken as a multiple of a memcpy of the frame's YC bytes (6 per pixel),
// measured alongside in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "trace/frame_export.h"
#include "trace/trace_import.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr std::size_t kPixels = static_cast<std::size_t>(kWidth) * kHeight;

// Fills the first channel with 0 to 4096 and the other two with -2000 to 2000. The periods 4097
// and 4001 do not divide the 1920-pixel row, so neighbouring rows differ, and the factor 7 keeps
// the third channel from following the second. Pixel 4001, for example, gets {4001, -2000, -2000}.
std::vector<YcPixel> TestFrame() {
  std::vector<YcPixel> frame(kPixels);
  for (std::size_t k = 0; k < kPixels; ++k) {
    frame[k] = {static_cast<std::int16_t>(k % 4097), static_cast<std::int16_t>(k % 4001 - 2000),
                static_cast<std::int16_t>(k * 7 % 4001 - 2000)};
  }
  return frame;
}

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// Runs `step` for the benchmark's iterations, then as many memcpy calls of
// the YC frame's bytes, and reports the two times' ratio.
template <typename Step>
void MeasureAgainstMemcpy(benchmark::State& state, Step step) {
  std::vector<unsigned char> from(kPixels * sizeof(YcPixel), 1);
  std::vector<unsigned char> to(from.size());
  std::chrono::steady_clock::duration stepTime{};
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    step();
    stepTime += std::chrono::steady_clock::now() - start;
  }
  std::chrono::steady_clock::duration copyTime{};
  // The count is known only once the loop above has ended, so the copies come after it. They then
  // stay out of the library's own timing, which feeds pixels/s, and both sums cover the same
  // number of runs.
  for (benchmark::IterationCount k = 0; k < state.iterations(); ++k) {
    const auto start = std::chrono::steady_clock::now();
    std::memcpy(to.data(), from.data(), from.size());
    // Makes the copied bytes count as used; without these two calls the compiler could drop a
    // memcpy whose result nobody reads.
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
    copyTime += std::chrono::steady_clock::now() - start;
  }
  state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(kPixels),
                                                  benchmark::Counter::kIsIterationInvariantRate);
  // Both totals cover equal counts, so this is also the ratio of the mean times: 30 ms against 10
  // ms over the same iterations gives 3.
  state.counters["x_memcpy"] = Seconds(stepTime) / Seconds(copyTime);
}

void ConvertYcToRgbBench(benchmark::State& state) {
  const std::vector<YcPixel> frame = TestFrame();
  std::vector<std::uint32_t> rgb(kPixels);
  MeasureAgainstMemcpy(state, [&] {
    ConvertYcToRgb(frame.data(), kWidth, kWidth, kHeight, rgb.data());
    benchmark::DoNotOptimize(rgb.data());
    benchmark::ClobberMemory();
  });
}
BENCHMARK(ConvertYcToRgbBench)->Name("ConvertYcToRgb/1920x1080");

void RowLoopBench(benchmark::State& state) {
  const auto loop = static_cast<RgbRowLoop>(state.range(0));
  // Must come before the loop is called, since the processor may lack its instructions.
  // SkipWithError does not leave the function, hence the return.
  if (!RgbRowLoopRuns(loop)) {
    state.SkipWithError("this processor does not run that loop");
    return;
  }
  const std::vector<YcPixel> frame = TestFrame();
  std::vector<std::uint32_t> rgb(kPixels);
  MeasureAgainstMemcpy(state, [&] {
    ConvertYcToRgbWith(loop, frame.data(), kWidth, kWidth, kHeight, rgb.data());
    benchmark::DoNotOptimize(rgb.data());
    benchmark::ClobberMemory();
  });
}
// DenseRange includes both ends, so the arguments are 0, 1 and 2. They are cast straight to
// RgbRowLoop, so the range and the argument name must follow that enum's values.
BENCHMARK(RowLoopBench)
    ->Name("ConvertYcToRgb/1920x1080/loop")
    ->ArgName("portable0_sse2_1_avx2_2")
    ->DenseRange(0, 2);

void ExpandGreyRasterBench(benchmark::State& state) {
  std::vector<unsigned char> grey(kPixels);
  // The cast keeps the value modulo 256. As 13 is odd, any 256 consecutive pixels hold each grey
  // level once.
  for (std::size_t k = 0; k < kPixels; ++k) grey[k] = static_cast<unsigned char>(k * 13);
  std::vector<YcPixel> spare(kPixels);
  MeasureAgainstMemcpy(state, [&] {
    ExpandGreyRaster(grey.data(), kWidth, kHeight, kWidth, spare.data(), kWidth);
    benchmark::DoNotOptimize(spare.data());
    benchmark::ClobberMemory();
  });
}
BENCHMARK(ExpandGreyRasterBench)->Name("ExpandGreyRaster/1920x1080");

}  // namespace

BENCHMARK_MAIN();
