#include "trace/frame_export.h"

#include <bit>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <new>

#include "trace/tracer_contract.h"

namespace {

static_assert(std::endian::native == std::endian::little,
              "the pixel buffer goes to the file byte for byte as B, G, R, 0");

constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kPixelDataOffset = kFileHeaderSize + kInfoHeaderSize;

// k * c floored to a multiple of 65536, in units of 1/64 of an output step:
// each term is cut on its own, so a small negative product costs a level.
inline int ChromaTerm(int k, int c) { return ((k * c) >> 6) & ~1023; }

inline int ClampToByte(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

inline std::uint32_t ConvertPixel(int y, int cb, int cr) {
  const int luma = 255 * y + 3072;
  const int r = (luma + ChromaTerm(22881, cr)) >> 12;
  const int g = (luma + ChromaTerm(-5616, cb) + ChromaTerm(-11655, cr)) >> 12;
  const int b = (luma + ChromaTerm(28919, cb)) >> 12;
  return static_cast<std::uint32_t>(ClampToByte(r) << 16 | ClampToByte(g) << 8 | ClampToByte(b));
}

void ConvertRow(const YcPixel* __restrict source, int width, std::uint32_t* __restrict out) {
  for (int x = 0; x < width; ++x) {
    out[x] = ConvertPixel(source[x].y, source[x].cb, source[x].cr);
  }
}

void PutLe16(unsigned char* at, std::uint32_t v) {
  at[0] = static_cast<unsigned char>(v);
  at[1] = static_cast<unsigned char>(v >> 8);
}

void PutLe32(unsigned char* at, std::uint32_t v) {
  PutLe16(at, v);
  PutLe16(at + 2, v >> 16);
}

void FillHeaders(unsigned char (&headers)[kPixelDataOffset], int width, int height,
                 std::uint32_t pixelBytes) {
  for (unsigned char& byte : headers) byte = 0;
  headers[0] = 'B';
  headers[1] = 'M';
  PutLe32(headers + 2, kPixelDataOffset + pixelBytes);
  PutLe32(headers + 10, kPixelDataOffset);
  unsigned char* info = headers + kFileHeaderSize;
  PutLe32(info + 0, kInfoHeaderSize);
  PutLe32(info + 4, static_cast<std::uint32_t>(width));
  PutLe32(info + 8, static_cast<std::uint32_t>(height));
  PutLe16(info + 12, 1);   // colour planes
  PutLe16(info + 14, 32);  // bits per pixel
}

std::FILE* OpenFile(const char* name, const char* mode) {
#if defined(_WIN32)
  std::FILE* file = nullptr;
  return fopen_s(&file, name, mode) == 0 ? file : nullptr;
#else
  return std::fopen(name, mode);
#endif
}

// One item of `size` bytes; an empty item has nothing that could go short.
bool WriteItem(const void* data, std::size_t size, std::FILE* file) {
  return std::fwrite(data, size, 1, file) == 1 || size == 0;
}

}  // namespace

void ConvertYcToRgb(const YcPixel* source, int sourceStride, int width, int height,
                    std::uint32_t* destination) noexcept {
  for (int r = 0; r < height; ++r) {
    ConvertRow(source + static_cast<std::ptrdiff_t>(r) * sourceStride, width,
               destination + static_cast<std::ptrdiff_t>(height - 1 - r) * width);
  }
}

int WriteTracerInput(const YcPixel* editImage, int width, int height, int maxWidth) noexcept {
  if (width < 0 || height < 0) return 0;
  // The file's size field holds header and pixels; both must fit 32 bits.
  const std::uint64_t pixelCount = static_cast<std::uint64_t>(width) * height;
  if (pixelCount * 4 > UINT32_MAX - kPixelDataOffset) return 0;
  const auto pixelBytes = static_cast<std::uint32_t>(pixelCount * 4);

  const std::unique_ptr<std::uint32_t[]> pixels(
      new (std::nothrow) std::uint32_t[static_cast<std::size_t>(pixelCount)]);
  if (!pixels) return 0;
  ConvertYcToRgb(editImage, maxWidth, width, height, pixels.get());

  unsigned char headers[kPixelDataOffset];
  FillHeaders(headers, width, height, pixelBytes);

  std::FILE* file = OpenFile(kTracerInputFile, "wb");
  if (!file) return 0;
  // A short file would be traced as if it were the frame, so every write and
  // the close (which flushes) must succeed.
  const bool written = WriteItem(headers, kFileHeaderSize, file) &&
                       WriteItem(headers + kFileHeaderSize, kInfoHeaderSize, file) &&
                       WriteItem(pixels.get(), pixelBytes, file);
  const bool closed = std::fclose(file) == 0;
  return written && closed ? 1 : 0;
}
