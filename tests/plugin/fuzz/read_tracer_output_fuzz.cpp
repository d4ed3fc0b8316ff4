// Feeds arbitrary files to ReadTracerOutput. The first two input bytes pick
// small, odd buffer sizes (zero and negative ones included); the rest is the
// tracer's output file. Whatever the file holds, the answer is 0 with the
// image and the request untouched, or 1 with a size within the buffers, only
// that rectangle written, and every pixel written luma-only.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "trace/trace_import.h"
#include "trace/tracer_contract.h"

namespace {

constexpr YcPixel kUntouched{-7, 8, -9};
constexpr int kUntouchedWidth = -5;
constexpr int kUntouchedHeight = -6;

char scratchDirectory[] = "/tmp/quilvex-import-fuzz-XXXXXX";

void RemoveScratch() {
  std::remove((std::string(scratchDirectory) + "/" + kTracerOutputFile).c_str());
  rmdir(scratchDirectory);
}

bool Untouched(const YcPixel& p) {
  return p.y == kUntouched.y && p.cb == kUntouched.cb && p.cr == kUntouched.cr;
}

void Require(bool holds) {
  if (!holds) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The reader's file name is fixed and relative: work in a directory of our own.
  if (!mkdtemp(scratchDirectory) || chdir(scratchDirectory) != 0) std::abort();
  std::atexit(RemoveScratch);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const int maxWidth = data[0] % 19 - 2;
  const int maxHeight = data[1] % 19 - 2;
  std::FILE* file = std::fopen(kTracerOutputFile, "wb");
  if (!file) std::abort();
  if (size > 2 && std::fwrite(data + 2, size - 2, 1, file) != 1) std::abort();
  if (std::fclose(file) != 0) std::abort();

  // Exactly the buffer the sizes describe, so a write past it shows.
  const int columns = maxWidth > 0 ? maxWidth : 0;
  const int rows = maxHeight > 0 ? maxHeight : 0;
  std::vector<YcPixel> spare(static_cast<std::size_t>(columns) * rows, kUntouched);
  FrameRequest request{};
  request.width = kUntouchedWidth;
  request.height = kUntouchedHeight;

  const int answer = ReadTracerOutput(spare.data(), &request, maxWidth, maxHeight);
  Require(answer == 0 || answer == 1);
  if (answer == 0) {
    Require(request.width == kUntouchedWidth && request.height == kUntouchedHeight);
    for (const YcPixel& p : spare) Require(Untouched(p));
    return 0;
  }
  Require(request.width >= 1 && request.width <= maxWidth);
  Require(request.height >= 1 && request.height <= maxHeight);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const YcPixel& p = spare[static_cast<std::size_t>(r) * columns + c];
      if (r < request.height && c < request.width) {
        Require(p.cb == 0 && p.cr == 0 && p.y >= 0 && p.y <= 4080 && p.y % 16 == 0);
      } else {
        Require(Untouched(p));
      }
    }
  }
  return 0;
}
