#include "trace/frame_export.h"

#include <bit>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <immintrin.h>
#define QUILVEX_X86_VECTORS 1
#endif

#include "trace/open_file.h"
#include "trace/tracer_contract.h"

namespace {

static_assert(std::endian::native == std::endian::little,
              "the pixel buffer goes to the file byte for byte as B, G, R, 0");

constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;
// 14 + 40 = 54 bytes of headers; the pixels follow directly.
constexpr std::uint32_t kPixelDataOffset = kFileHeaderSize + kInfoHeaderSize;

// The channel rule, (255 y + T(k1, c1) [+ T(k2, c2)] + 3072) >> 12 with
// T(k, c) = ((k c) >> 16) * 1024, regrouped without changing a single value:
// floor((255 y + 3072) / 1024) = ((16320 y) >> 16) + 3, and the chroma terms,
// whole multiples of 1024, add their (k c) >> 16 before a final shift by 2.
// Every step then fits 16 bits, which is what the vector loops compute.
constexpr int kLumaFactor = 16320;
constexpr int kLumaOffset = 3;
// The vector loops load these factors into signed 16-bit lanes, so each must stay within
// -32768..32767.
constexpr int kCrToRed = 22881;
constexpr int kCbToGreen = -5616;
constexpr int kCrToGreen = -11655;
constexpr int kCbToBlue = 28919;

// For 16-bit inputs and these factors the product fits an int. The shift rounds down for negatives
// as well, so MulHigh(-1, 16320) is -1, the same as the vector instruction's high half.
inline int MulHigh(int a, int k) { return (a * k) >> 16; }

inline int ClampToByte(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Example: y = 2048, cb = 0, cr = 1000 gives base 510 + 3 = 513. Red is (513 + 349) >> 2 = 215,
// green (513 - 178) >> 2 = 83 and blue 513 >> 2 = 128, so the result is 0x00D75380.
inline std::uint32_t ConvertPixel(const YcPixel& p) {
  const int base = MulHigh(p.y, kLumaFactor) + kLumaOffset;
  const int r = (base + MulHigh(p.cr, kCrToRed)) >> 2;
  const int g = (base + MulHigh(p.cb, kCbToGreen) + MulHigh(p.cr, kCrToGreen)) >> 2;
  const int b = (base + MulHigh(p.cb, kCbToBlue)) >> 2;
  return static_cast<std::uint32_t>(ClampToByte(r) << 16 | ClampToByte(g) << 8 | ClampToByte(b));
}

// Starts at `from` so that the vector loops can hand over the pixels left after their last full
// group.
void ConvertRowPortable(const YcPixel* source, int from, int width, std::uint32_t* out) {
  for (int x = from; x < width; ++x) out[x] = ConvertPixel(source[x]);
}

#if defined(QUILVEX_X86_VECTORS)
// Eight pixels are three 16-byte words; in them y sits in lanes 0 3 6, 1 4 7
// and 2 5, so masking gathers the eight y in the lane order 0 3 6 1 4 7 2 5.
// The same masks gather cb and cr one and two lanes further on, and a
// rotation brings them into the same order. The results are put back in
// pixel order at the end. The AVX2 loop does the same on two groups at once,
// one in each 128-bit half.

inline void ConvertEightSse2(const YcPixel* source, std::uint32_t* out) {
  // The three loads read 48 bytes, exactly eight pixels, and need no alignment.
  const __m128i* in = reinterpret_cast<const __m128i*>(source);
  const __m128i v0 = _mm_loadu_si128(in);
  const __m128i v1 = _mm_loadu_si128(in + 1);
  const __m128i v2 = _mm_loadu_si128(in + 2);
  // Lane by lane, v0 holds y0 cb0 cr0 y1 cb1 cr1 y2 cb2, so this mask keeps y0, y1 and y2 there.
  // The other masks pick y3 to y5 from v1 and y6, y7 from v2. The kept lanes never overlap, so OR
  // merges them.
  const __m128i m0 = _mm_setr_epi16(-1, 0, 0, -1, 0, 0, -1, 0);
  const __m128i m1 = _mm_setr_epi16(0, -1, 0, 0, -1, 0, 0, -1);
  const __m128i m2 = _mm_setr_epi16(0, 0, -1, 0, 0, -1, 0, 0);
  const __m128i y = _mm_or_si128(_mm_or_si128(_mm_and_si128(v0, m0), _mm_and_si128(v1, m1)),
                                 _mm_and_si128(v2, m2));
  // Gathers cb in the order 5 0 3 6 1 4 7 2. Moving it down one lane, with lane 0 wrapping to the
  // top, gives 0 3 6 1 4 7 2 5 as for y.
  const __m128i cbTurned = _mm_or_si128(_mm_or_si128(_mm_and_si128(v0, m1), _mm_and_si128(v1, m2)),
                                        _mm_and_si128(v2, m0));
  // Gathers cr in the order 2 5 0 3 6 1 4 7, two lanes off. Two lanes are one 32-bit element, so a
  // single shuffle does the rotation.
  const __m128i crTurned = _mm_or_si128(_mm_or_si128(_mm_and_si128(v0, m2), _mm_and_si128(v1, m0)),
                                        _mm_and_si128(v2, m1));
  const __m128i cb = _mm_or_si128(_mm_srli_si128(cbTurned, 2), _mm_slli_si128(cbTurned, 14));
  const __m128i cr = _mm_shuffle_epi32(crTurned, _MM_SHUFFLE(0, 3, 2, 1));

  // The sums cannot wrap, even for extreme 16-bit input: the luma part reaches at most 8159 + 3
  // and the largest chroma part 14459, together 22621. The plain 16-bit additions therefore match
  // the portable int arithmetic.
  const __m128i base =
      _mm_add_epi16(_mm_mulhi_epi16(y, _mm_set1_epi16(kLumaFactor)), _mm_set1_epi16(kLumaOffset));
  const __m128i r =
      _mm_srai_epi16(_mm_add_epi16(base, _mm_mulhi_epi16(cr, _mm_set1_epi16(kCrToRed))), 2);
  const __m128i g = _mm_srai_epi16(
      _mm_add_epi16(_mm_add_epi16(base, _mm_mulhi_epi16(cb, _mm_set1_epi16(kCbToGreen))),
                    _mm_mulhi_epi16(cr, _mm_set1_epi16(kCrToGreen))),
      2);
  const __m128i b =
      _mm_srai_epi16(_mm_add_epi16(base, _mm_mulhi_epi16(cb, _mm_set1_epi16(kCbToBlue))), 2);

  // Saturating packs clamp to 0..255; interleaving makes B, G, R, 0.
  const __m128i zero = _mm_setzero_si128();
  // Blue fills the lower eight bytes and red the upper eight; the next word holds green and zeros
  // likewise. Interleaving their lower halves gives B, G pairs and their upper halves R, 0 pairs.
  const __m128i blueRed = _mm_packus_epi16(b, r);
  const __m128i greenZero = _mm_packus_epi16(g, zero);
  const __m128i blueGreen = _mm_unpacklo_epi8(blueRed, greenZero);
  const __m128i redZero = _mm_unpackhi_epi8(blueRed, greenZero);
  // Pixels 0 3 6 1 and 4 7 2 5 become 0 1 6 3 and 4 5 2 7; then the third
  // values change places.
  const __m128i low =
      _mm_shuffle_epi32(_mm_unpacklo_epi16(blueGreen, redZero), _MM_SHUFFLE(1, 2, 3, 0));
  const __m128i high =
      _mm_shuffle_epi32(_mm_unpackhi_epi16(blueGreen, redZero), _MM_SHUFFLE(1, 2, 3, 0));
  // An exclusive-or exchange limited to the third value: XORing the difference into both words
  // trades pixel 6 in low for pixel 2 in high and leaves the others alone, giving 0 1 2 3 and 4 5
  // 6 7.
  const __m128i swap = _mm_and_si128(_mm_xor_si128(low, high), _mm_setr_epi32(0, 0, -1, 0));
  __m128i* to = reinterpret_cast<__m128i*>(out);
  _mm_storeu_si128(to, _mm_xor_si128(low, swap));
  _mm_storeu_si128(to + 1, _mm_xor_si128(high, swap));
}

void ConvertRowSse2(const YcPixel* source, int width, std::uint32_t* out) {
  int x = 0;
  // Runs only while a full group fits, so nothing beyond width is read or written. For width 21 it
  // handles pixels 0 to 15 and the portable loop 16 to 20.
  for (; x + 8 <= width; x += 8) ConvertEightSse2(source + x, out + x);
  ConvertRowPortable(source, x, width, out);
}

// The target attribute allows AVX2 instructions in this function without building the whole file
// for them. Such functions may run only on a processor that has AVX2, which RgbRowLoopRuns tells.
__attribute__((target("avx2"))) inline __m256i LoadHalves(const __m128i* low, const __m128i* high) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(low)),
                                 _mm_loadu_si128(high), 1);
}

__attribute__((target("avx2"))) inline void ConvertSixteenAvx2(const YcPixel* source,
                                                               std::uint32_t* out) {
  const __m128i* in = reinterpret_cast<const __m128i*>(source);
  // Pixel 8 starts 48 bytes in, which is in + 3, so each half receives the same arrangement as in
  // the SSE2 version, and the masks are simply repeated.
  const __m256i v0 = LoadHalves(in, in + 3);
  const __m256i v1 = LoadHalves(in + 1, in + 4);
  const __m256i v2 = LoadHalves(in + 2, in + 5);
  const __m256i m0 = _mm256_setr_epi16(-1, 0, 0, -1, 0, 0, -1, 0, -1, 0, 0, -1, 0, 0, -1, 0);
  const __m256i m1 = _mm256_setr_epi16(0, -1, 0, 0, -1, 0, 0, -1, 0, -1, 0, 0, -1, 0, 0, -1);
  const __m256i m2 = _mm256_setr_epi16(0, 0, -1, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, -1, 0, 0);
  const __m256i y =
      _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(v0, m0), _mm256_and_si256(v1, m1)),
                      _mm256_and_si256(v2, m2));
  const __m256i cbTurned =
      _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(v0, m1), _mm256_and_si256(v1, m2)),
                      _mm256_and_si256(v2, m0));
  const __m256i crTurned =
      _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(v0, m2), _mm256_and_si256(v1, m0)),
                      _mm256_and_si256(v2, m1));
  // Works within each 128-bit half, so joining a half to itself and moving by 2 bytes is the
  // one-lane rotation.
  const __m256i cb = _mm256_alignr_epi8(cbTurned, cbTurned, 2);
  const __m256i cr = _mm256_shuffle_epi32(crTurned, _MM_SHUFFLE(0, 3, 2, 1));

  const __m256i base = _mm256_add_epi16(_mm256_mulhi_epi16(y, _mm256_set1_epi16(kLumaFactor)),
                                        _mm256_set1_epi16(kLumaOffset));
  const __m256i r = _mm256_srai_epi16(
      _mm256_add_epi16(base, _mm256_mulhi_epi16(cr, _mm256_set1_epi16(kCrToRed))), 2);
  const __m256i g = _mm256_srai_epi16(
      _mm256_add_epi16(
          _mm256_add_epi16(base, _mm256_mulhi_epi16(cb, _mm256_set1_epi16(kCbToGreen))),
          _mm256_mulhi_epi16(cr, _mm256_set1_epi16(kCrToGreen))),
      2);
  const __m256i b = _mm256_srai_epi16(
      _mm256_add_epi16(base, _mm256_mulhi_epi16(cb, _mm256_set1_epi16(kCbToBlue))), 2);

  const __m256i zero = _mm256_setzero_si256();
  // The packs and interleaves also stay within their halves, so the two groups of eight do not mix
  // until the final permutes.
  const __m256i blueRed = _mm256_packus_epi16(b, r);
  const __m256i greenZero = _mm256_packus_epi16(g, zero);
  const __m256i blueGreen = _mm256_unpacklo_epi8(blueRed, greenZero);
  const __m256i redZero = _mm256_unpackhi_epi8(blueRed, greenZero);
  const __m256i low =
      _mm256_shuffle_epi32(_mm256_unpacklo_epi16(blueGreen, redZero), _MM_SHUFFLE(1, 2, 3, 0));
  const __m256i high =
      _mm256_shuffle_epi32(_mm256_unpackhi_epi16(blueGreen, redZero), _MM_SHUFFLE(1, 2, 3, 0));
  const __m256i swap =
      _mm256_and_si256(_mm256_xor_si256(low, high), _mm256_setr_epi32(0, 0, -1, 0, 0, 0, -1, 0));
  // Halves: pixels 0-3 | 8-11 and 4-7 | 12-15.
  const __m256i first = _mm256_xor_si256(low, swap);
  const __m256i second = _mm256_xor_si256(high, swap);
  __m256i* to = reinterpret_cast<__m256i*>(out);
  // 0x20 joins the two lower halves, pixels 0-3 and 4-7; 0x31 joins the upper ones, 8-11 and
  // 12-15.
  _mm256_storeu_si256(to, _mm256_permute2x128_si256(first, second, 0x20));
  _mm256_storeu_si256(to + 1, _mm256_permute2x128_si256(first, second, 0x31));
}

__attribute__((target("avx2"))) void ConvertRowAvx2(const YcPixel* source, int width,
                                                    std::uint32_t* out) {
  int x = 0;
  for (; x + 16 <= width; x += 16) ConvertSixteenAvx2(source + x, out + x);
  ConvertRowPortable(source, x, width, out);
}
#endif

using RowLoop = void (*)(const YcPixel*, int, std::uint32_t*);

// Fits the portable loop to the RowLoop signature, which has no starting position.
void ConvertRowPortableFromStart(const YcPixel* source, int width, std::uint32_t* out) {
  ConvertRowPortable(source, 0, width, out);
}

RowLoop RowLoopFor(RgbRowLoop loop) {
  switch (loop) {
#if defined(QUILVEX_X86_VECTORS)
    case RgbRowLoop::kSse2:
      return ConvertRowSse2;
    case RgbRowLoop::kAvx2:
      return ConvertRowAvx2;
#endif
    // In a build without the vector loops, their names also end up here and give the same pixels.
    // The processor is not checked in this function, so kAvx2 must be asked for only where it can
    // run.
    default:
      return ConvertRowPortableFromStart;
  }
}

#if defined(QUILVEX_X86_VECTORS)
// The processor's features are read once; a module whose constructors did not
// run would otherwise see none.
bool ProcessorHasAvx2() {
  static const bool hasAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return hasAvx2;
}
#endif

RgbRowLoop FastestRowLoop() {
#if defined(QUILVEX_X86_VECTORS)
  return ProcessorHasAvx2() ? RgbRowLoop::kAvx2 : RgbRowLoop::kSse2;
#else
  return RgbRowLoop::kPortable;
#endif
}

// Writes the low byte first whatever the address's alignment; through PutLe32, 0x01020304 becomes
// 04 03 02 01.
void PutLe16(unsigned char* at, std::uint32_t v) {
  at[0] = static_cast<unsigned char>(v);
  at[1] = static_cast<unsigned char>(v >> 8);
}

void PutLe32(unsigned char* at, std::uint32_t v) {
  PutLe16(at, v);
  PutLe16(at + 2, v >> 16);
}

// The 54 bytes of both headers.
void FillHeaders(unsigned char* headers, int width, int height, std::uint32_t pixelBytes) {
  for (std::uint32_t k = 0; k < kPixelDataOffset; ++k) headers[k] = 0;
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

// One item of `size` bytes; an empty item has nothing that could go short.
bool WriteItem(const void* data, std::size_t size, std::FILE* file) {
  return std::fwrite(data, size, 1, file) == 1 || size == 0;
}

// The rows go to the file a band at a time, each converted into the same
// buffer: one for the whole frame would be fresh memory every frame, whose
// first touch costs more than the conversion (under Wine half as much as
// writing the file). A band this size stays in the processor's cache from
// its conversion to its write, and there are few enough bands (16 at 1080p)
// that the write requests' own cost stays small.
constexpr int kBandPixels = 1 << 17;
// The band's pixels begin on a cache line of the buffer, the headers just
// before them, so that the first band goes out with them in one request.
constexpr std::size_t kBandLeadWords = 16;
static_assert(kBandLeadWords * 4 >= kPixelDataOffset);

int BandRows(int width, int height) {
  const int rows = width > 0 ? kBandPixels / width : height;
  return rows < 1 ? 1 : (rows > height ? height : rows);
}

// Writes the headers, then the picture's rows bottom-up, one write request a
// band. `band` has room for the lead words and `bandRows` rows.
bool WriteBands(std::FILE* file, const unsigned char* headers, std::uint32_t* band, int bandRows,
                const YcPixel* image, int width, int height, int maxWidth) {
  if (width == 0 || height == 0) return WriteItem(headers, kPixelDataOffset, file);
  std::uint32_t* const pixels = band + kBandLeadWords;
  const unsigned char* from = headers;
  for (int done = 0; done < height; done += bandRows) {
    const int rows = bandRows < height - done ? bandRows : height - done;
    // File row `done` is image row height - 1 - done; the band ends there.
    ConvertYcToRgb(image + static_cast<std::ptrdiff_t>(height - done - rows) * maxWidth, maxWidth,
                   width, rows, pixels);
    const auto* end = reinterpret_cast<const unsigned char*>(
        pixels + static_cast<std::size_t>(rows) * static_cast<std::size_t>(width));
    if (!WriteItem(from, static_cast<std::size_t>(end - from), file)) return false;
    from = reinterpret_cast<const unsigned char*>(pixels);
  }
  return true;
}

}  // namespace

bool RgbRowLoopRuns(RgbRowLoop loop) noexcept {
  switch (loop) {
    case RgbRowLoop::kPortable:
      return true;
#if defined(QUILVEX_X86_VECTORS)
    case RgbRowLoop::kSse2:
      return true;
    case RgbRowLoop::kAvx2:
      return ProcessorHasAvx2();
#endif
    default:
      return false;
  }
}

void ConvertYcToRgbWith(RgbRowLoop loop, const YcPixel* source, int sourceStride, int width,
                        int height, std::uint32_t* destination) noexcept {
  const RowLoop convertRow = RowLoopFor(loop);
  for (int r = 0; r < height; ++r) {
    // Source row 0 goes to the last destination row: with height 3, rows 0, 1, 2 land in 2, 1, 0.
    // Source rows are sourceStride apart while destination rows are packed at width, and a row of
    // 4-byte pixels needs no BMP padding. The casts make the products pointer-sized before they
    // can overflow an int.
    convertRow(source + static_cast<std::ptrdiff_t>(r) * sourceStride, width,
               destination + static_cast<std::ptrdiff_t>(height - 1 - r) * width);
  }
}

void ConvertYcToRgb(const YcPixel* source, int sourceStride, int width, int height,
                    std::uint32_t* destination) noexcept {
  ConvertYcToRgbWith(FastestRowLoop(), source, sourceStride, width, height, destination);
}

int WriteTracerInput(const YcPixel* editImage, int width, int height, int maxWidth) noexcept {
  if (width < 0 || height < 0) return 0;
  // The file's size field holds header and pixels; both must fit 32 bits.
  const std::uint64_t pixelCount = static_cast<std::uint64_t>(width) * height;
  if (pixelCount * 4 > UINT32_MAX - kPixelDataOffset) return 0;
  const auto pixelBytes = static_cast<std::uint32_t>(pixelCount * 4);

  const int bandRows = BandRows(width, height);
  const std::unique_ptr<std::uint32_t[]> band(
      new (std::nothrow) std::uint32_t[kBandLeadWords + static_cast<std::size_t>(bandRows) *
                                                            static_cast<std::size_t>(width)]);
  if (!band) return 0;
  unsigned char* const headers =
      reinterpret_cast<unsigned char*>(band.get() + kBandLeadWords) - kPixelDataOffset;
  FillHeaders(headers, width, height, pixelBytes);

  std::FILE* file = OpenFile(kTracerInputFile, "wb");
  if (!file) return 0;
  // Each band goes to the system as it is, not copied through the stream's
  // buffer.
  std::setvbuf(file, nullptr, _IONBF, 0);
  // A short file would be traced as if it were the frame, so every write and
  // the close must succeed.
  const bool written =
      WriteBands(file, headers, band.get(), bandRows, editImage, width, height, maxWidth);
  const bool closed = std::fclose(file) == 0;
  return written && closed ? 1 : 0;
}
