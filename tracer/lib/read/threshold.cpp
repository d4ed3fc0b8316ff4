#include "read/threshold.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

Threshold MakeThreshold(double blacklevel, bool invert, int maxval) {
  Threshold t;
  // luma < k x max x 1000 holds for an integer luma exactly when luma is
  // below the ceiling; the small slack keeps 0.3 x 255000 from becoming 76501.
  t.limit = static_cast<std::int64_t>(std::ceil(blacklevel * maxval * 1000.0 - 1e-6));
  t.invert = invert;
  t.maxval = maxval;
  return t;
}

namespace {

// Eight flag bytes (0 or 1) to eight bits, the first byte lowest: the product
// moves byte k's bit to bit 56 + k, and no two partial products overlap.
inline std::uint64_t PackEight(const std::uint8_t* f) {
  std::uint64_t v;
  std::memcpy(&v, f, 8);
  return ((v & 0x0101010101010101ull) * 0x0102040810204080ull) >> 56;
}

}  // namespace

void PackRow(const std::uint8_t* flags, int width, std::uint64_t* words) {
  static_assert(std::endian::native == std::endian::little);
  const int full = width / 64;
  for (int w = 0; w < full; ++w) {
    const std::uint8_t* f = flags + w * 64;
    std::uint64_t bits = 0;
    for (int k = 0; k < 8; ++k) bits |= PackEight(f + 8 * k) << (8 * k);
    words[w] = bits;
  }
  const int rest = width - full * 64;
  if (rest > 0) {
    const std::uint8_t* f = flags + full * 64;
    std::uint64_t bits = 0;
    for (int i = 0; i < rest; ++i) bits |= static_cast<std::uint64_t>(f[i] & 1u) << i;
    words[full] = bits;
  }
}

namespace {

std::uint64_t ThresholdBgrxScalar(const std::uint8_t* p, int n, const Threshold& t) {
  std::uint64_t bits = 0;
  for (int i = 0; i < n; ++i)
    bits |=
        static_cast<std::uint64_t>(IsForeground(t, Luma1000(p[4 * i + 2], p[4 * i + 1], p[4 * i])))
        << i;
  return bits;
}

#if defined(__SSE2__)
// Sixteen lumas weighted by 1000 to (l + 500) / 1000: l + 500 < 2^18, so
// (l + 500) >> 3 fits 16 bits, and dividing that by 125 is exact as a
// multiply by 33555 / 2^22 for every value it can take.
inline void LumaOfSums(const __m128i sums[4], std::uint8_t* out) {
  const __m128i half = _mm_set1_epi32(500);
  __m128i eighths[4];
  for (int q = 0; q < 4; ++q) eighths[q] = _mm_srli_epi32(_mm_add_epi32(sums[q], half), 3);
  const __m128i k = _mm_set1_epi16(static_cast<short>(33555));
  const __m128i lo = _mm_srli_epi16(_mm_mulhi_epu16(_mm_packs_epi32(eighths[0], eighths[1]), k), 6);
  const __m128i hi = _mm_srli_epi16(_mm_mulhi_epu16(_mm_packs_epi32(eighths[2], eighths[3]), k), 6);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(lo, hi));
}

// Sixteen pixels to sixteen bits. Each pixel's bytes, widened to 16 bits,
// meet the weights (114, 587, 299, 0) in one multiply-add, which leaves two
// partial sums per pixel; those are added, compared and packed to a mask.
// With `luma`, the sixteen lumas too: (l + 500) / 1000, as LumaBgrxRow
// gives them.
inline std::uint32_t ThresholdSixteen(const std::uint8_t* p, __m128i limit, std::uint8_t* luma) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i weights = _mm_setr_epi16(114, 587, 299, 0, 114, 587, 299, 0);
  __m128i below[4], sums[4];
  for (int q = 0; q < 4; ++q) {
    const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * q));
    const __m128i a = _mm_madd_epi16(_mm_unpacklo_epi8(px, zero), weights);
    const __m128i b = _mm_madd_epi16(_mm_unpackhi_epi8(px, zero), weights);
    const __m128 fa = _mm_castsi128_ps(a), fb = _mm_castsi128_ps(b);
    const __m128i even = _mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i odd = _mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(3, 1, 3, 1)));
    sums[q] = _mm_add_epi32(even, odd);
    below[q] = _mm_cmplt_epi32(sums[q], limit);
  }
  if (luma) LumaOfSums(sums, luma);
  const __m128i lo = _mm_packs_epi32(below[0], below[1]);
  const __m128i hi = _mm_packs_epi32(below[2], below[3]);
  return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(lo, hi)));
}
#endif

}  // namespace

void ThresholdBgrxRow(const std::uint8_t* pixels, int width, const Threshold& t,
                      std::uint64_t* words, std::uint8_t* luma) {
  const int full = width / 64;
#if defined(__SSE2__)
  const __m128i limit = _mm_set1_epi32(
      static_cast<std::int32_t>(std::clamp<std::int64_t>(t.limit, -1, std::int64_t{1} << 30)));
  const std::uint64_t flip = t.invert ? ~std::uint64_t{0} : 0;
  for (int w = 0; w < full; ++w) {
    const std::uint8_t* p = pixels + 256 * static_cast<std::size_t>(w);
    std::uint64_t bits = 0;
    std::uint8_t* l = luma ? luma + 64 * static_cast<std::size_t>(w) : nullptr;
    for (int k = 0; k < 4; ++k)
      bits |= static_cast<std::uint64_t>(ThresholdSixteen(p + 64 * k, limit, l ? l + 16 * k : l))
              << (16 * k);
    words[w] = bits ^ flip;
  }
  if (luma)
    LumaBgrxRow(pixels + 256 * static_cast<std::size_t>(full), width - 64 * full,
                luma + 64 * static_cast<std::size_t>(full));
#else
  if (luma) LumaBgrxRow(pixels, width, luma);
  for (int w = 0; w < full; ++w)
    words[w] = ThresholdBgrxScalar(pixels + 256 * static_cast<std::size_t>(w), 64, t);
#endif
  const int rest = width - full * 64;
  if (rest > 0)
    words[full] = ThresholdBgrxScalar(pixels + 256 * static_cast<std::size_t>(full), rest, t);
}

void LumaBgrxRow(const std::uint8_t* pixels, int width, std::uint8_t* luma) {
  for (int x = 0; x < width; ++x) {
    const std::uint32_t l =
        114u * pixels[4 * x] + 587u * pixels[4 * x + 1] + 299u * pixels[4 * x + 2];
    luma[x] = static_cast<std::uint8_t>((l + 500) / 1000);
  }
}
