/*
 * Recognises a picture's format from its first bytes and hands the input to the BMP, PNM or stb
 * reader, whose bitmap goes into the Picture. Named files and standard input both end up in
 * ReadImage. CheckDimensions throws a Failure for sizes that are empty or over a limit, counting
 * the greymap to be rendered as well as the picture.
 */
#include "read/image.h"

#include <cstring>

#include "file.h"
#include "greymap_size.h"

void CheckDimensions(std::int64_t width, std::int64_t height, const ReadOptions& options) {
  if (width <= 0 || height <= 0) throw Failure("image has no pixels");
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  if (width > kMaxInputSide || height > kMaxInputSide)
    throw Failure("image is " + size + ", over the limit of " + std::to_string(kMaxInputSide) +
                  " pixels a side");
  if (width * height > options.maxPixels)
    throw Failure("image is " + size + ", more pixels than the limit of " +
                  std::to_string(options.maxPixels));
  if (options.greymapScale > 0) {
    int gw = 0, gh = 0;
    GreymapSize(static_cast<int>(width), static_cast<int>(height), options.greymapScale, &gw, &gh);
    const std::int64_t header = 16 + 2 * 8;  // "P5\n" and two numbers up to 8 digits
    // ScaledSize may return up to INT_MAX, so the product is taken in 64 bits: 50000 x 50000
    // already overflows an int.
    if (static_cast<std::int64_t>(gw) * gh + header > kMaxGreymapBytes)
      throw Failure("greymap of " + std::to_string(gw) + "x" + std::to_string(gh) +
                    " would pass 2^31 - 1 bytes");
  }
}

Picture ReadImage(InputBytes& source, const ReadOptions& options) {
  std::uint8_t magic[8] = {};
  const std::size_t n = source.Peek(magic, sizeof magic);
  if (n == 0) throw Failure("empty input");
  Picture picture;
  picture.lumaThreshold = options.blacklevel * 255;
  picture.inverted = options.invert;
  std::vector<std::uint8_t>* luma = options.keepLuma ? &picture.luma : nullptr;
  // Input may be shorter than the 8 bytes asked for, so each test checks n before trusting its
  // bytes.
  if (n >= 2 && magic[0] == 'B' && magic[1] == 'M') {
    picture.bitmap = ReadBmp(source, options, luma);
  } else if (n >= 2 && magic[0] == 'P' && magic[1] >= '1' && magic[1] <= '6') {
    picture.bitmap = ReadPnm(source, options, luma);
  } else if ((n >= 8 && std::memcmp(magic, "\x89PNG\r\n\x1a\n", 8) == 0) ||
             (n >= 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF) ||
             (n >= 6 &&
              (std::memcmp(magic, "GIF87a", 6) == 0 || std::memcmp(magic, "GIF89a", 6) == 0))) {
    picture.bitmap = ReadStb(source, options, luma);
  } else {
    throw Failure("unknown image format (not BMP, PNM, PNG, JPEG or GIF)");
  }
  return picture;
}

Picture ReadImageFile(const std::string& path, const ReadOptions& options) {
  // A file really named "-" has to be given as "./-".
  if (path == "-") {
    File in = File::Borrow(stdin);
    InputBytes source = InputBytes::FromFile(in.get());
    return ReadImage(source, options);
  }
  // On some systems a directory opens for reading and fails only at the first read, so it is
  // turned down beforehand.
  if (KindOf(path) == FileKind::Directory) throw Failure("is a directory");
  File in = File::Open(path, "rb");
  InputBytes source = InputBytes::FromFile(in.get());
  return ReadImage(source, options);
}
