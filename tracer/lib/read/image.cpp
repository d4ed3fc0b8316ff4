#include "read/image.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "greymap_size.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

void CheckDimensions(std::int64_t width, std::int64_t height, const ReadOptions& options) {
  if (width <= 0 || height <= 0) throw ImageError("image has no pixels");
  if (width > kMaxImageSide || height > kMaxImageSide)
    throw ImageError("image is " + std::to_string(width) + "x" + std::to_string(height) +
                     ", over the limit of 1048576 pixels a side");
  if (width * height > options.maxPixels)
    throw ImageError("image is " + std::to_string(width) + "x" + std::to_string(height) +
                     ", more pixels than the limit of " + std::to_string(options.maxPixels));
  if (options.greymapScale > 0) {
    int gw = 0, gh = 0;
    GreymapSize(static_cast<int>(width), static_cast<int>(height), options.greymapScale, &gw, &gh);
    const std::int64_t header = 16 + 2 * 8;  // "P5\n" and two numbers up to 8 digits
    if (static_cast<std::int64_t>(gw) * gh + header > std::numeric_limits<std::int32_t>::max())
      throw ImageError("greymap of " + std::to_string(gw) + "x" + std::to_string(gh) +
                       " would pass 2^31 - 1 bytes");
  }
}

ReadResult ReadImage(ByteSource& source, const ReadOptions& options) {
  ReadResult result;
  std::uint8_t magic[8] = {};
  const std::size_t n = source.Peek(magic, sizeof magic);
  std::vector<std::uint8_t>* luma = options.keepLuma ? &result.luma : nullptr;
  try {
    if (n == 0) throw ImageError(source.Failed() ? "read error" : "empty input");
    if (n >= 2 && magic[0] == 'B' && magic[1] == 'M') {
      result.bitmap = ReadBmp(source, options, luma);
    } else if (n >= 2 && magic[0] == 'P' && magic[1] >= '1' && magic[1] <= '6') {
      result.bitmap = ReadPnm(source, options, luma);
    } else if ((n >= 8 && std::memcmp(magic, "\x89PNG\r\n\x1a\n", 8) == 0) ||
               (n >= 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF) ||
               (n >= 6 &&
                (std::memcmp(magic, "GIF87a", 6) == 0 || std::memcmp(magic, "GIF89a", 6) == 0))) {
      result.bitmap = ReadStb(source, options, luma);
    } else {
      throw ImageError("unknown image format (not BMP, PNM, PNG, JPEG or GIF)");
    }
  } catch (const ImageError& e) {
    result.bitmap = Bitmap{};
    result.luma = {};
    result.error = e.what();
  }
  return result;
}

ReadResult ReadImageFile(const std::string& path, const ReadOptions& options) {
  if (path == "-") {
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    ByteSource source = ByteSource::FromFile(stdin);
    return ReadImage(source, options);
  }
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    ReadResult r;
    r.error = "is a directory";
    return r;
  }
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    ReadResult r;
    r.error = std::strerror(errno);
    return r;
  }
  ReadResult r;
  try {
    ByteSource source = ByteSource::FromFile(file);
    r = ReadImage(source, options);
  } catch (...) {
    std::fclose(file);
    throw;
  }
  std::fclose(file);
  return r;
}
