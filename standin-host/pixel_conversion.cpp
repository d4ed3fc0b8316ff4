/*
 * Converts pixels between the Yc form, full-range RGB and limited-range Y'CbCr. RgbFromYc is a
 * fixed integer rule, and YcFromRgb inverts it by trial: it makes an estimate, converts it back
 * and searches nearby until the colour matches or the search ends. The limited-range functions
 * only rescale and round, apart from that pair.
 */
#include "pixel_conversion.h"

#include <cmath>
#include <cstdlib>

namespace {

// Chroma per unit of blue and red difference: 2 (1 - kLumaBlue) and
// 2 (1 - kLumaRed), rounded.
constexpr double kBlueDifferenceScale = 1.772;
constexpr double kRedDifferenceScale = 1.402;

// The shift drops the fraction before the scaling, so chroma moves in steps of 1024, a quarter
// level: factor 22881 with component 4096 gives 1430 * 1024, about 357.5 levels.
int ChromaTerm(int factor, int component) { return ((factor * component) >> 16) * 1024; }

std::uint8_t ClampLevel(int sum) {
  const int level = sum >> 12;
  return static_cast<std::uint8_t>(level < 0 ? 0 : (level > 255 ? 255 : level));
}

std::int16_t ClampComponent(long value) {
  return static_cast<std::int16_t>(value < -32768 ? -32768 : (value > 32767 ? 32767 : value));
}

int Distance(Rgb a, Rgb b) {
  const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return dr * dr + dg * dg + db * db;
}

// Rounds a / b for b > 0, halves away from zero.
int DivideRounded(int a, int b) { return a >= 0 ? (a + b / 2) / b : -((-a + b / 2) / b); }

}  // namespace

Rgb RgbFromYc(YcPixel pixel) {
  const int luma = 255 * pixel.y;
  return Rgb{ClampLevel(luma + ChromaTerm(22881, pixel.cr) + 3072),
             ClampLevel(luma + ChromaTerm(-5616, pixel.cb) + ChromaTerm(-11655, pixel.cr) + 3072),
             ClampLevel(luma + ChromaTerm(28919, pixel.cb) + 3072)};
}

YcPixel YcFromRgb(Rgb rgb) {
  // Aim a quarter level low: the export floors after adding three quarters,
  // so the middle of a level's window lies there. Greys thus get no chroma.
  const double luma = kLumaRed * rgb.r + kLumaGreen * rgb.g + kLumaBlue * rgb.b;
  // Grey 128 gives y 2052, and (255 * 2052 + 3072) / 4096 is 128.499, the middle of the window for
  // 128.
  const double scale = 4096.0 / 255.0;
  const YcPixel estimate{ClampComponent(std::lround((luma - 0.25) * scale)),
                         ClampComponent(std::lround((rgb.b - luma) / kBlueDifferenceScale * scale)),
                         ClampComponent(std::lround((rgb.r - luma) / kRedDifferenceScale * scale))};
  YcPixel best = estimate;
  int bestDistance = Distance(RgbFromYc(estimate), rgb);
  // Widening shells around the estimate; the first exact hit is the closest.
  for (int radius = 1; radius <= 6 && bestDistance != 0; ++radius) {
    for (int dy = -radius; dy <= radius; ++dy) {
      for (int dcb = -radius; dcb <= radius; ++dcb) {
        for (int dcr = -radius; dcr <= radius; ++dcr) {
          // Skips the inside of the cube, which the estimate and the smaller radii have already
          // covered.
          if (std::abs(dy) != radius && std::abs(dcb) != radius && std::abs(dcr) != radius)
            continue;
          // A luma step of 4 adds 1020 to the sum in RgbFromYc, close to the 1024 of one chroma
          // step there.
          const YcPixel candidate{ClampComponent(estimate.y + dy * 4L),
                                  ClampComponent(estimate.cb + static_cast<long>(dcb)),
                                  ClampComponent(estimate.cr + static_cast<long>(dcr))};
          const int distance = Distance(RgbFromYc(candidate), rgb);
          // Strictly less, so on a tie the candidate from the earlier shell stays.
          if (distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
            if (distance == 0) return best;
          }
        }
      }
    }
  }
  return best;
}

// The results need no clamp: even luma 0 and 255 give -299 and 4470, well inside 16 bits.
YcPixel YcFromLimitedYcbcr(std::uint8_t luma, std::uint8_t cb, std::uint8_t cr) {
  return YcPixel{static_cast<std::int16_t>(DivideRounded((luma - 16) * 4096, 219)),
                 static_cast<std::int16_t>(DivideRounded((cb - 128) * 4096, 224)),
                 static_cast<std::int16_t>(DivideRounded((cr - 128) * 4096, 224))};
}

std::uint8_t LimitedLumaFromY(int y) {
  const int level = 16 + DivideRounded(y * 219, 4096);
  // Clamps to a byte and not to 16..235, so levels outside the nominal range survive a round trip:
  // -299 gives 0 again.
  return static_cast<std::uint8_t>(level < 0 ? 0 : (level > 255 ? 255 : level));
}

std::uint8_t LimitedChromaFromC(int c) {
  const int level = 128 + DivideRounded(c * 224, 4096);
  return static_cast<std::uint8_t>(level < 0 ? 0 : (level > 255 ? 255 : level));
}
