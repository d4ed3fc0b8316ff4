// Still pictures in and out: BMP (24/32-bit) and PNM (P5/P6) in; BMP, PGM,
// PPM and a raw dump of the host's pixels out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host_image.h"

enum class ImageKind { kBmp, kPgm, kPpm, kRawYc, kUnknown };

bool LooksLikeBmp(const std::vector<std::uint8_t>& bytes);
bool LooksLikePnm(const std::vector<std::uint8_t>& bytes);

// Fills `image` or says in `error` why the bytes are no picture we read.
bool DecodeImage(const std::vector<std::uint8_t>& bytes, HostImage* image, std::string* error);

// By the file name's extension, case ignored: .bmp, .pgm, .ppm and .pnm
// (written as P6), .yc (the raw pixels, for tests that need them exactly).
ImageKind ImageKindForPath(const std::string& path);

std::vector<std::uint8_t> EncodeImage(const HostImage& image, ImageKind kind);
