#include "trace/trace_import.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>

#include "trace/tracer_contract.h"

namespace {

constexpr int kLineBufferSize = 1024;

std::FILE* OpenFile(const char* name, const char* mode) {
#if defined(_WIN32)
  std::FILE* file = nullptr;
  return fopen_s(&file, name, mode) == 0 ? file : nullptr;
#else
  return std::fopen(name, mode);
#endif
}

struct FileCloser {
  std::FILE* const file;
  explicit FileCloser(std::FILE* opened) noexcept : file(opened) {}
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;
  ~FileCloser() {
    if (file) std::fclose(file);
  }
};

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// One "%d" conversion: white space, an optional sign, at least one digit.
// A number beyond int is refused rather than wrapped.
bool ReadDecimal(const char*& at, int& value) {
  const char* p = at;
  while (IsSpace(*p)) ++p;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  if (*p < '0' || *p > '9') return false;
  std::int64_t magnitude = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    magnitude = magnitude * 10 + (*p - '0');
    if (magnitude > INT32_MAX + std::int64_t{1}) return false;
  }
  const std::int64_t signedValue = negative ? -magnitude : magnitude;
  if (signedValue > INT32_MAX) return false;
  value = static_cast<int>(signedValue);
  at = p;
  return true;
}

// Width and height lead the size line; the maximum grey value after them
// changes nothing, since every raster byte is taken as it is.
bool ReadSize(const char* line, int& width, int& height) {
  return ReadDecimal(line, width) && ReadDecimal(line, height);
}

// Reads lines the way fgets does, so a line longer than the buffer comes in
// pieces and each piece counts as a line.
bool ReadHeader(std::FILE* file, int& width, int& height) {
  char line[kLineBufferSize];
  if (!std::fgets(line, kLineBufferSize, file)) return false;
  if (line[0] != 'P' || line[1] != '5') return false;
  do {
    if (!std::fgets(line, kLineBufferSize, file)) return false;
  } while (line[0] == '#');
  return ReadSize(line, width, height);
}

void ConvertGreyRows(const unsigned char* raster, int width, int rows, int columns,
                     YcPixel* spareImage, int maxWidth) {
  for (int r = 0; r < rows; ++r) {
    const unsigned char* __restrict source = raster + static_cast<std::ptrdiff_t>(r) * width;
    YcPixel* __restrict out = spareImage + static_cast<std::ptrdiff_t>(r) * maxWidth;
    for (int c = 0; c < columns; ++c) {
      out[c].y = static_cast<std::int16_t>(source[c] << 4);
      out[c].cb = 0;
      out[c].cr = 0;
    }
  }
}

}  // namespace

int ReadTracerOutput(YcPixel* spareImage, FrameRequest* request, int maxWidth,
                     int maxHeight) noexcept {
  // Nothing of a rendering fits a buffer without rows or columns.
  if (maxWidth < 1 || maxHeight < 1) return 0;
  const FileCloser guard(OpenFile(kTracerOutputFile, "rb"));
  if (!guard.file) return 0;

  int width = 0;
  int height = 0;
  if (!ReadHeader(guard.file, width, height)) return 0;
  if (width < 1 || height < 1) return 0;
  const std::int64_t rasterBytes = static_cast<std::int64_t>(width) * height;
  if (rasterBytes > INT32_MAX) return 0;
  const auto byteCount = static_cast<std::size_t>(rasterBytes);

  const std::unique_ptr<unsigned char[]> raster(new (std::nothrow) unsigned char[byteCount]);
  if (!raster) return 0;
  // A rendering that ends early is incomplete; showing part of it would be a
  // wrong frame.
  if (std::fread(raster.get(), 1, byteCount, guard.file) != byteCount) return 0;

  const int rows = height < maxHeight ? height : maxHeight;
  const int columns = width < maxWidth ? width : maxWidth;
  ConvertGreyRows(raster.get(), width, rows, columns, spareImage, maxWidth);
  request->width = columns;
  request->height = rows;
  return 1;
}
