// The host's pixel form and the two outside forms it meets: full-range RGB
// (image files) and limited-range 8-bit Y'CbCr (video streams).
#pragma once

#include <cstdint>

#include "host/records.h"

// BT.601 luma weights. The tracer weighs RGB the same way when it thresholds
// (a test holds the two together), so the host's luma is the tracer's.
inline constexpr double kLumaRed = 0.299;
inline constexpr double kLumaGreen = 0.587;
inline constexpr double kLumaBlue = 0.114;

struct Rgb {
  std::uint8_t r, g, b;
};

// The plug-in's export rule, so the host can show its frames the same way.
Rgb RgbFromYc(YcPixel pixel);

// A pixel that RgbFromYc maps back to exactly `rgb` where one exists near the
// BT.601 estimate; otherwise the nearest one found.
YcPixel YcFromRgb(Rgb rgb);

// Limited range: Y 16..235 <-> y 0..4096, Cb/Cr 16..240 <-> -2048..2048.
YcPixel YcFromLimitedYcbcr(std::uint8_t luma, std::uint8_t cb, std::uint8_t cr);
std::uint8_t LimitedLumaFromY(int y);
std::uint8_t LimitedChromaFromC(int c);
