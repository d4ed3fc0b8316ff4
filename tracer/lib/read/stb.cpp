// PNG, JPEG and GIF through the single-header decoder; partly transparent
// pixels are seen over white, so fully transparent ones are background.
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "read/image.h"
#include "read/stb_config.h"
#include "read/threshold.h"

namespace {

std::vector<std::uint8_t> ReadAll(InputBytes& source) {
  std::vector<std::uint8_t> data;
  const std::int64_t known = source.Remaining();
  if (known > std::numeric_limits<int>::max()) throw Failure("image file is too large");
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
  if (size > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    throw Failure("image file is too large");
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
  return (c * a + 255 * (255 - a) + 127) / 255;
}

// Two faults of the decoder are kept from it here. It builds each Huffman
// table without checking that its code counts sum to at most 256, writing
// past the table when they do; and it decodes a scan with whatever tables
// the scan names, reading far outside them when they were never defined.
// The markers are walked the way it walks them: segments by their lengths,
// and between them (in entropy-coded data too) byte by byte to the next
// marker that is neither a stuffed zero nor a restart. Past the end of the
// file it reads zeros, and so does this walk. Empty when the file is safe.
const char* JpegFault(const std::uint8_t* d, std::size_t size) {
  auto at = [&](std::size_t k) -> int { return k < size ? d[k] : 0; };
  // The decoder takes any run of 0xFF and then 0xD8 for the start of a JPEG.
  if (size == 0 || d[0] != 0xFF) return "";
  std::size_t i = 1;
  while (i < size && d[i] == 0xFF) ++i;
  if (i >= size || d[i] != 0xD8) return "";
  ++i;
  bool defined[2][4] = {};  // [DC, AC][table]
  bool progressive = false;
  while (i < size) {
    if (d[i] != 0xFF) {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < size && d[j] == 0xFF) ++j;
    if (j >= size) return "";
    const int m = d[j];
    i = j + 1;
    const bool standalone = m == 0x00 || m == 0x01 || (m >= 0xD0 && m <= 0xD8);
    if (standalone) continue;
    if (m == 0xD9) return "";  // end of image: the decoder stops here
    if (m == 0xC2) progressive = true;
    std::int64_t length = ((at(i) << 8) | at(i + 1)) - 2;
    i += 2;
    if (m == 0xC4) {
      while (length > 0) {  // whole tables while any length is left
        const int tc = at(i) >> 4, th = at(i) & 15;
        if (tc > 1 || th > 3) return "";  // refused by the decoder before use
        int n = 0;
        for (std::size_t k = i + 1; k < i + 17; ++k) n += at(k);
        if (n > 256) return "JPEG Huffman table of more than 256 codes";
        defined[tc][th] = true;
        i += 17 + static_cast<std::size_t>(n);
        length -= 17 + n;
      }
      continue;
    }
    if (m == 0xDA) {  // start of scan: the tables each component decodes with
      const int count = at(i);
      const std::size_t tail = i + 1 + 2 * static_cast<std::size_t>(count);
      const int ss = at(tail), ah = at(tail + 2) >> 4;
      for (int c = 0; c < count; ++c) {
        const int tables = at(i + 2 + 2 * static_cast<std::size_t>(c));
        const int dc = tables >> 4, ac = tables & 15;
        if (dc > 3 || ac > 3) return "";  // refused by the decoder
        const bool needsDc = !progressive || (ss == 0 && ah == 0);
        const bool needsAc = !progressive || ss != 0;
        if ((needsDc && !defined[0][dc]) || (needsAc && !defined[1][ac]))
          return "JPEG scan uses an undefined Huffman table";
      }
    }
    if (length < 0) return "";  // the decoder refuses it
    i += static_cast<std::size_t>(length);
  }
  return "";
}

// The decoder grows its buffer to the length a PNG chunk claims before it
// looks for the bytes, so a tiny file could ask for gigabytes. Every chunk
// up to the end marker must fit in the file.
bool PngChunksFit(const std::uint8_t* d, std::size_t size) {
  if (size < 8 || std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) != 0) return true;
  std::size_t i = 8;
  while (i + 8 <= size) {
    const std::uint64_t length =
        (std::uint64_t{d[i]} << 24) | (d[i + 1] << 16) | (d[i + 2] << 8) | d[i + 3];
    if (length + 12 > size - i) return false;
    if (std::memcmp(d + i + 4, "IEND", 4) == 0) return true;
    i += 12 + static_cast<std::size_t>(length);
  }
  return true;
}

// No PNG, JPEG or GIF packs more than about 8200 pixels into a byte (1-bit
// rows deflated at the best ratio), so a header claiming more lies; the
// decoder would allocate, and for GIF clear, the whole claimed picture.
constexpr std::int64_t kMaxPixelsPerByte = 8256;

}  // namespace

Bitmap ReadStb(InputBytes& source, const ReadOptions& options, std::vector<std::uint8_t>* luma) {
  const std::vector<std::uint8_t> data = ReadAll(source);
  const int len = static_cast<int>(data.size());
  if (const char* fault = JpegFault(data.data(), data.size()); *fault)
    throw Failure(std::string("cannot decode image: ") + fault);
  if (!PngChunksFit(data.data(), data.size()))
    throw Failure("cannot decode image: PNG chunk longer than the file");
  int w = 0, h = 0, comp = 0;
  if (!stbi_info_from_memory(data.data(), len, &w, &h, &comp)) throw Failure(DecoderError());
  CheckDimensions(w, h, options);
  if (static_cast<std::int64_t>(w) * h > kMaxPixelsPerByte * len)
    throw Failure("image of " + std::to_string(w) + "x" + std::to_string(h) +
                  " claims more pixels than its " + std::to_string(len) + " bytes can hold");
  std::unique_ptr<unsigned char, StbFree> pixels(
      stbi_load_from_memory(data.data(), len, &w, &h, &comp, 0));
  if (!pixels) throw Failure(DecoderError());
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
