#include "trace/trace_import.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "trace/open_file.h"
#include "trace/tracer_contract.h"

namespace {

constexpr int kLineBufferSize = 1024;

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

// A maximum grey value over 255 means two bytes a sample: read a byte a
// pixel, they would make a wrong picture. One that is missing changes
// nothing.
bool OneByteSamples(const char* rest) {
  const char* p = rest;
  while (IsSpace(*p)) ++p;
  if (*p == '+') ++p;
  if (*p < '0' || *p > '9') return true;
  int maxGrey = 0;
  return ReadDecimal(rest, maxGrey) && maxGrey <= 255;
}

// Width and height lead the size line; a maximum grey value of at most 255
// after them changes nothing, since every raster byte is taken as it is.
bool ReadSize(const char* line, int& width, int& height) {
  return ReadDecimal(line, width) && ReadDecimal(line, height) && OneByteSamples(line);
}

// Whether the file holds at least `count` bytes after its position, told by
// its size: a header may claim far more than any rendering the file holds.
bool HoldsBytes(std::FILE* file, std::int64_t count) {
#if defined(_WIN32)
  const std::int64_t at = _ftelli64(file);
  if (at < 0 || _fseeki64(file, 0, SEEK_END) != 0) return false;
  const std::int64_t end = _ftelli64(file);
  return _fseeki64(file, at, SEEK_SET) == 0 && end - at >= count;
#else
  const std::int64_t at = ftello(file);
  if (at < 0 || fseeko(file, 0, SEEK_END) != 0) return false;
  const std::int64_t end = ftello(file);
  return fseeko(file, at, SEEK_SET) == 0 && end - at >= count;
#endif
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

void ExpandGreyPortable(const unsigned char* grey, int from, int columns, YcPixel* out) {
  for (int c = from; c < columns; ++c) out[c] = {static_cast<std::int16_t>(grey[c] << 4), 0, 0};
}

#if defined(__SSE2__)
// Eight pixels are three 16-byte words with y in lanes 0 3 6, 1 4 7 and 2 5:
// the eight y values, put in the lane order 0 3 6 1 4 7 2 5, are masked into
// each word, and every other lane is a zero cb or cr.
inline void ExpandEightSse2(const unsigned char* grey, YcPixel* out) {
  const __m128i y =
      _mm_slli_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(grey)),
                                       _mm_setzero_si128()),
                     4);
  // 0 1 2 3 4 5 6 7 -> 0 1 6 3 4 5 2 7 -> 0 3 6 1 4 7 2 5
  const __m128i halvesSwapped = _mm_shuffle_epi32(y, _MM_SHUFFLE(1, 0, 3, 2));
  const __m128i thirds = _mm_setr_epi16(0, 0, -1, 0, 0, 0, -1, 0);
  const __m128i mixed =
      _mm_or_si128(_mm_andnot_si128(thirds, y), _mm_and_si128(thirds, halvesSwapped));
  const __m128i ordered = _mm_shufflehi_epi16(_mm_shufflelo_epi16(mixed, _MM_SHUFFLE(1, 2, 3, 0)),
                                              _MM_SHUFFLE(1, 2, 3, 0));
  __m128i* to = reinterpret_cast<__m128i*>(out);
  _mm_storeu_si128(to, _mm_and_si128(ordered, _mm_setr_epi16(-1, 0, 0, -1, 0, 0, -1, 0)));
  _mm_storeu_si128(to + 1, _mm_and_si128(ordered, _mm_setr_epi16(0, -1, 0, 0, -1, 0, 0, -1)));
  _mm_storeu_si128(to + 2, _mm_and_si128(ordered, _mm_setr_epi16(0, 0, -1, 0, 0, -1, 0, 0)));
}
#endif

void ExpandGreyRow(const unsigned char* grey, int columns, YcPixel* out) {
  int c = 0;
#if defined(__SSE2__)
  for (; c + 8 <= columns; c += 8) ExpandEightSse2(grey + c, out + c);
#endif
  ExpandGreyPortable(grey, c, columns, out);
}

}  // namespace

void ExpandGreyRaster(const unsigned char* raster, int width, int rows, int columns,
                      YcPixel* spareImage, int maxWidth) noexcept {
  for (int r = 0; r < rows; ++r) {
    ExpandGreyRow(raster + static_cast<std::ptrdiff_t>(r) * width, columns,
                  spareImage + static_cast<std::ptrdiff_t>(r) * maxWidth);
  }
}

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
  if (!HoldsBytes(guard.file, rasterBytes)) return 0;
  const auto byteCount = static_cast<std::size_t>(rasterBytes);

  const std::unique_ptr<unsigned char[]> raster(new (std::nothrow) unsigned char[byteCount]);
  if (!raster) return 0;
  // A rendering that ends early is incomplete; showing part of it would be a
  // wrong frame.
  if (std::fread(raster.get(), 1, byteCount, guard.file) != byteCount) return 0;

  const int rows = height < maxHeight ? height : maxHeight;
  const int columns = width < maxWidth ? width : maxWidth;
  ExpandGreyRaster(raster.get(), width, rows, columns, spareImage, maxWidth);
  request->width = columns;
  request->height = rows;
  return 1;
}
