// Hands the frame to the tracer as an uncompressed 32-bit BMP.
#pragma once

#include <cstdint>

#include "host/records.h"

// Converts `height` rows of `width` pixels, `sourceStride` pixels apart, to
// 0x00RRGGBB values, bottom row first, into width x height destination values.
void ConvertYcToRgb(const YcPixel* source, int sourceStride, int width, int height,
                    std::uint32_t* destination) noexcept;

// Writes the picture as the tracer's input file. 1 when the whole file was
// written and closed; anything else is a failure.
int WriteTracerInput(const YcPixel* editImage, int width, int height, int maxWidth) noexcept;

// The conversion's row loops, all giving the same values; ConvertYcToRgb takes
// the fastest that the processor runs. Named so tests and benchmarks can reach
// each one.
enum class RgbRowLoop { kPortable, kSse2, kAvx2 };
bool RgbRowLoopRuns(RgbRowLoop loop) noexcept;
void ConvertYcToRgbWith(RgbRowLoop loop, const YcPixel* source, int sourceStride, int width,
                        int height, std::uint32_t* destination) noexcept;
