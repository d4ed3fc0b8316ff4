// PNG, JPEG and GIF through the single-header decoder; partly transparent
// pixels are seen over white, so fully transparent ones are background.
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "read/image.h"
#include "read/stb_checks.h"
#include "read/stb_config.h"
#include "read/threshold.h"

namespace {

// The decoder counts a file's bytes in an int.
[[noreturn]] void FileTooLarge() {
  throw Failure("image file passes " + std::to_string(std::numeric_limits<int>::max()) +
                " bytes, the PNG, JPEG and GIF decoder's limit");
}

std::vector<std::uint8_t> ReadAll(InputBytes& source) {
  std::vector<std::uint8_t> data;
  const std::int64_t known = source.Remaining();
  if (known > std::numeric_limits<int>::max()) FileTooLarge();
  if (known >= 0) {
    data.resize(static_cast<std::size_t>(known));
    data.resize(source.Read(data.data(), data.size()));
    return data;
  }
  std::size_t size = 0;
  for (;;) {
    data.resize(size + (std::size_t{1} << 20));
    const std::size_t got = source.Read(data.data() + size, data.size() - size);
    size += got;
    if (got == 0 || size > static_cast<std::size_t>(std::numeric_limits<int>::max())) break;
  }
  if (size > static_cast<std::size_t>(std::numeric_limits<int>::max())) FileTooLarge();
  data.resize(size);
  return data;
}

struct StbFree {
  void operator()(unsigned char* p) const { stbi_image_free(p); }
};

StbFormat FormatOf(const std::vector<std::uint8_t>& d) {
  if (d.size() >= 8 && std::memcmp(d.data(), "\x89PNG\r\n\x1a\n", 8) == 0) return StbFormat::Png;
  if (d.size() >= 4 && std::memcmp(d.data(), "GIF8", 4) == 0) return StbFormat::Gif;
  if (!d.empty() && d[0] == 0xFF) return StbFormat::Jpeg;
  throw Failure("unknown image format (not BMP, PNM, PNG, JPEG or GIF)");
}

// The decoder's reason in the tracer's words, where its own say nothing.
[[noreturn]] void DecoderFailed(StbFormat format) {
  const char* why = stbi_failure_reason();
  const std::string reason = why ? why : "";
  if (reason == "outofmem") throw std::bad_alloc();
  if (reason.empty() || reason == "unknown image type")
    throw Failure(std::string("cannot decode image: corrupt ") + FormatName(format));
  if (reason == "too large")
    throw Failure(std::string("cannot decode image: ") + FormatName(format) +
                  " too large for the decoder");
  throw Failure("cannot decode image: " + reason);
}

// No PNG, JPEG or GIF packs more than about 8200 pixels into a byte (1-bit
// rows deflated at the best ratio), so a header claiming more lies; the
// decoder would allocate, and for GIF clear, the whole claimed picture.
constexpr std::int64_t kMaxPixelsPerByte = 8256;

// Refuses, before any pixel is decoded, a picture the tracer may not take
// or the decoder cannot hold.
void CheckSize(StbHeader h, const std::vector<std::uint8_t>& data, const ReadOptions& options) {
  if (h.decoderLimit == 0) {  // no header found: the size as the decoder sees it
    int w = 0, ht = 0, comp = 0;
    if (!stbi_info_from_memory(data.data(), static_cast<int>(data.size()), &w, &ht, &comp)) return;
    h.width = w;
    h.height = ht;
  }
  const std::size_t fileBytes = data.size();
  CheckDimensions(h.width, h.height, options);
  const std::string size = std::to_string(h.width) + "x" + std::to_string(h.height);
  if (h.decoderLimit > 0 && h.decodedBytes > h.decoderLimit)
    throw Failure(std::string(FormatName(h.format)) + " of " + size + " needs " +
                  std::to_string(h.decodedBytes) + " bytes decoded, over the decoder's limit of " +
                  std::to_string(h.decoderLimit));
  if (h.width * h.height > kMaxPixelsPerByte * static_cast<std::int64_t>(fileBytes))
    throw Failure("image of " + size + " claims more pixels than its " + std::to_string(fileBytes) +
                  " bytes can hold");
}

}  // namespace

Bitmap ReadStb(InputBytes& source, const ReadOptions& options, std::vector<std::uint8_t>* luma) {
  const std::vector<std::uint8_t> data = ReadAll(source);
  const int len = static_cast<int>(data.size());
  const StbFormat format = FormatOf(data);
  CheckSize(CheckStbFile(format, data.data(), data.size()), data, options);
  int w = 0, h = 0, comp = 0;
  std::unique_ptr<unsigned char, StbFree> pixels(
      stbi_load_from_memory(data.data(), len, &w, &h, &comp, 0));
  if (!pixels) DecoderFailed(format);
  CheckDimensions(w, h, options);
  if (comp < 1 || comp > 4) throw Failure("cannot decode image: odd channel count");

  Bitmap bitmap = MakeBitmap(w, h);
  std::vector<std::uint8_t> flags(static_cast<std::size_t>(w));
  const Threshold t = MakeThreshold(options.blacklevel, options.invert, 255);
  if (luma) luma->assign(static_cast<std::size_t>(w) * h, 0);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* p = pixels.get() + static_cast<std::size_t>(y) * w * comp;
    std::uint8_t* l = luma ? luma->data() + static_cast<std::size_t>(y) * w : nullptr;
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* q = p + static_cast<std::size_t>(x) * comp;
      std::int64_t luma1000 = 0;
      switch (comp) {
        case 1:
          luma1000 = 1000 * q[0];
          break;
        case 2:
          luma1000 = 1000 * OverWhite(q[0], q[1]);
          break;
        case 3:
          luma1000 = Luma1000(q[0], q[1], q[2]);
          break;
        default:
          luma1000 = Luma1000(OverWhite(q[0], q[3]), OverWhite(q[1], q[3]), OverWhite(q[2], q[3]));
          break;
      }
      flags[x] = IsForeground(t, luma1000);
      if (l) l[x] = Luma8(t, luma1000);
    }
    PackRow(flags.data(), w,
            bitmap.words.data() + static_cast<std::size_t>(y) * bitmap.wordsPerRow);
  }
  return bitmap;
}
