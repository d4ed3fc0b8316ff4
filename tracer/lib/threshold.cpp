#include "threshold.h"

#include <bit>
#include <cmath>
#include <cstring>

Threshold MakeThreshold(double blacklevel, bool invert, int maxval) {
  Threshold t;
  // luma < k x max x 1000 holds for an integer luma exactly when luma is
  // below the ceiling; the small slack keeps 0.3 x 255000 from becoming 76501.
  t.limit = static_cast<std::int64_t>(std::ceil(blacklevel * maxval * 1000.0 - 1e-6));
  t.invert = invert;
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
