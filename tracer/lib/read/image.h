// Reads a picture, recognised by its content, thresholding it as it is read.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "bitmap.h"
#include "read/input_bytes.h"

struct ReadOptions {
  double blacklevel = 0.5;
  bool invert = false;
  // Above 0: refuse pictures whose greymap at this scale would pass 2^31 - 1 bytes.
  double greymapScale = 0;
  // Refuse pictures of more pixels than this. The default keeps the bitmap
  // within 512 MiB even when a small run-length file claims a huge picture;
  // fuzzing sets it lower.
  std::int64_t maxPixels = std::int64_t{1} << 32;
  // Keep each pixel's luma beside the bitmap (Picture::luma).
  bool keepLuma = false;
};

// The widest and tallest picture the tracer reads.
constexpr int kMaxInputSide = 1 << 20;
// The largest greymap a picture may make at the chosen scale, header
// included: its size must fit a signed 32-bit count.
constexpr std::int64_t kMaxGreymapBytes = 2147483647;
// The PNG, JPEG and GIF decoder holds the decoded picture whole, a byte a
// channel (a GIF four a pixel), and counts those bytes in an int; for PNG
// it stops at 2^30.
constexpr std::int64_t kMaxPngDecodedBytes = std::int64_t{1} << 30;
constexpr std::int64_t kMaxJpegDecodedBytes = 2147483647;
constexpr std::int64_t kMaxGifDecodedBytes = 2147483647;

// What a read gives: the thresholded bitmap and, when asked, the luma.
struct Picture {
  Bitmap bitmap;
  // With ReadOptions::keepLuma: width x height lumas in 8 bits, 0 black to
  // 255 white, rows top to bottom, in the same pass as the thresholding.
  std::vector<std::uint8_t> luma;
  // The luma level the bitmap was cut at, in the luma's 8-bit levels, and
  // whether the foreground lies above it: what the greys are read against.
  double lumaThreshold = 127.5;
  bool inverted = false;
};

// The readers throw Failure for unreadable or malformed input, and
// std::bad_alloc. `luma` is null, or filled as Picture::luma is.
Bitmap ReadBmp(InputBytes& source, const ReadOptions& options, std::vector<std::uint8_t>* luma);
Bitmap ReadPnm(InputBytes& source, const ReadOptions& options, std::vector<std::uint8_t>* luma);
Bitmap ReadStb(InputBytes& source, const ReadOptions& options, std::vector<std::uint8_t>* luma);

// Throws Failure when a picture of this size must be refused.
void CheckDimensions(std::int64_t width, std::int64_t height, const ReadOptions& options);

// Dispatches on the first bytes.
Picture ReadImage(InputBytes& source, const ReadOptions& options);
// "-" reads standard input. A Failure gives the reason only, not the path.
Picture ReadImageFile(const std::string& path, const ReadOptions& options);
