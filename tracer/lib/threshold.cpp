#include "threshold.h"

#include <cmath>

Threshold MakeThreshold(double blacklevel, bool invert, int maxval) {
  Threshold t;
  // luma < k x max x 1000 holds for an integer luma exactly when luma is
  // below the ceiling; the small slack keeps 0.3 x 255000 from becoming 76501.
  t.limit = static_cast<std::int64_t>(std::ceil(blacklevel * maxval * 1000.0 - 1e-6));
  t.invert = invert;
  return t;
}

void PackRow(const std::uint8_t* flags, int width, std::uint64_t* words) {
  const int full = width / 64;
  for (int w = 0; w < full; ++w) {
    const std::uint8_t* f = flags + w * 64;
    std::uint64_t bits = 0;
    for (int i = 0; i < 64; ++i) bits |= static_cast<std::uint64_t>(f[i] & 1u) << i;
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
