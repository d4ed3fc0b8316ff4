// Reads a picture, recognised by its content, thresholding it as it is read.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "bitmap.h"
#include "read/byte_source.h"

struct ReadOptions {
  double blacklevel = 0.5;
  bool invert = false;
  // Above 0: refuse pictures whose greymap at this scale would pass 2^31 - 1 bytes.
  double greymapScale = 0;
  // Refuse pictures of more pixels than this. The default keeps the bitmap
  // within 512 MiB even when a small run-length file claims a huge picture;
  // fuzzing sets it lower.
  std::int64_t maxPixels = std::int64_t{1} << 32;
};

constexpr int kMaxImageSide = 1 << 20;

struct ReadResult {
  Bitmap bitmap;
  std::string error;  // empty on success
};

// The readers throw ImageError for malformed input and std::bad_alloc.
Bitmap ReadBmp(ByteSource& source, const ReadOptions& options);
Bitmap ReadPnm(ByteSource& source, const ReadOptions& options);
Bitmap ReadStb(ByteSource& source, const ReadOptions& options);

// Throws ImageError when a picture of this size must be refused.
void CheckDimensions(std::int64_t width, std::int64_t height, const ReadOptions& options);

// Dispatches on the first bytes. Throws only std::bad_alloc.
ReadResult ReadImage(ByteSource& source, const ReadOptions& options);
// "-" reads standard input. The error is the reason only, without the path.
ReadResult ReadImageFile(const std::string& path, const ReadOptions& options);
