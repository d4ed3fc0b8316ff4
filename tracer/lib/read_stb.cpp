// PNG, JPEG and GIF through the single-header decoder; partly transparent
// pixels are seen over white, so fully transparent ones are background.
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "read_image.h"
#include "read_stb_config.h"
#include "threshold.h"

namespace {

// Reads the whole source into memory, capped at the largest int because the decoder takes its
// length as an int. A negative Remaining() means the length is unknown, and the data is then read
// in 1 MiB steps until a read returns nothing.
std::vector<std::uint8_t> ReadAll(ByteSource& source) {
  std::vector<std::uint8_t> data;
  const std::int64_t known = source.Remaining();
  if (known > std::numeric_limits<int>::max()) throw ImageError("image file is too large");
  if (known >= 0) {
    data.resize(static_cast<std::size_t>(known));
    // Trims the buffer to what was actually read, which may be less than announced.
    data.resize(source.Read(data.data(), data.size()));
    return data;
  }
  std::size_t size = 0;
  for (;;) {
    data.resize(size + (std::size_t{1} << 20));
    const std::size_t got = source.Read(data.data() + size, data.size() - size);
    size += got;
    // Testing the size each round keeps an endless source from growing the buffer more than one
    // step past the limit.
    if (got == 0 || size > static_cast<std::size_t>(std::numeric_limits<int>::max())) break;
  }
  if (size > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    throw ImageError("image file is too large");
  data.resize(size);
  return data;
}

std::string DecoderError() {
  const char* why = stbi_failure_reason();
  return std::string("cannot decode image: ") + (why ? why : "unknown fault");
}

struct StbFree {
  void operator()(unsigned char* p) const { stbi_image_free(p); }
};

// Composites a channel over white by its alpha.
inline std::int64_t OverWhite(std::int64_t c, std::int64_t a) {
  // Adding 127 rounds to nearest: c = 100, a = 128 gives 45312 / 255 = 177.
  return (c * a + 255 * (255 - a) + 127) / 255;
}

}  // namespace

Bitmap ReadStb(ByteSource& source, const ReadOptions& options) {
  const std::vector<std::uint8_t> data = ReadAll(source);
  // ReadAll takes an empty read for the end, so a failed read must be told apart here.
  if (source.Failed()) throw ImageError("read error");
  const int len = static_cast<int>(data.size());
  int w = 0, h = 0, comp = 0;
  if (!stbi_info_from_memory(data.data(), len, &w, &h, &comp)) throw ImageError(DecoderError());
  // Checked from the header alone, before the decoder allocates any pixels.
  CheckDimensions(w, h, options);
  std::unique_ptr<unsigned char, StbFree> pixels(
      stbi_load_from_memory(data.data(), len, &w, &h, &comp, 0));
  if (!pixels) throw ImageError(DecoderError());
  CheckDimensions(w, h, options);
  if (comp < 1 || comp > 4) throw ImageError("cannot decode image: odd channel count");

  Bitmap bitmap = MakeBitmap(w, h);
  std::vector<std::uint8_t> flags(static_cast<std::size_t>(w));
  // With blacklevel 0.5 the limit is 127500: grey 127 (127000) falls below it, grey 128 does not.
  const Threshold t = MakeThreshold(options.blacklevel, options.invert, 255);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* p = pixels.get() + static_cast<std::size_t>(y) * w * comp;
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* q = p + static_cast<std::size_t>(x) * comp;
      std::int64_t luma = 0;
      switch (comp) {
        case 1:
          // The weights of Luma1000 sum to 1000, so grey needs one product.
          luma = 1000 * q[0];
          break;
        case 2:
          luma = 1000 * OverWhite(q[0], q[1]);
          break;
        case 3:
          luma = Luma1000(q[0], q[1], q[2]);
          break;
        default:
          luma = Luma1000(OverWhite(q[0], q[3]), OverWhite(q[1], q[3]), OverWhite(q[2], q[3]));
          break;
      }
      flags[x] = IsForeground(t, luma);
    }
    // A width of 70 fills one word and six bits of a second.
    PackRow(flags.data(), w,
            bitmap.words.data() + static_cast<std::size_t>(y) * bitmap.wordsPerRow);
  }
  return bitmap;
}
