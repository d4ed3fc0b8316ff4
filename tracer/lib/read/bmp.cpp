// Windows bitmaps: core and info headers, 1 to 32 bits a pixel, palettes,
// bit fields and 4- and 8-bit run-length data, thresholded row by row.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "read/image.h"
#include "read/threshold.h"

namespace {

// Header keeps the raw 32-bit value from the file, so a number not listed here survives until the
// switch in ReadHeaders refuses it.
enum Compression : std::uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3 };

std::uint32_t U16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }
// Little-endian. The top byte is widened to unsigned first, since a byte of 128 or more shifted
// left by 24 would not fit a signed int.
std::uint32_t U32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::string BitsAPixel(int bpp) {
  return std::to_string(bpp) + (bpp == 1 ? " bit a pixel" : " bits a pixel");
}

// Turns a short read into a Failure naming the part that was cut off, so callers can use the
// buffer without checking a count.
void ReadExact(InputBytes& source, void* dst, std::size_t n, const char* what) {
  if (source.Read(dst, n) != n) throw Failure(std::string("truncated ") + what);
}

// A colour channel of a bit-field pixel.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint32_t max = 0;
  // Scales the field to 0..255, rounding to nearest: a 5-bit value of 16 has max 31 and gives
  // (4080 + 15) / 31 = 132. The product is 64 bits wide because a mask may cover up to 32 bits.
  // max must not be 0, which MakeChannel ensures.
  std::uint32_t To8(std::uint32_t pixel) const {
    const std::uint64_t v = (pixel & mask) >> shift;
    return static_cast<std::uint32_t>((v * 255 + max / 2) / max);
  }
};

// Splits a mask into a shift and a maximum: 0x7C00 gives shift 10 and max 31. The empty mask has
// to be refused first, or the search for its lowest set bit would never end.
Channel MakeChannel(std::uint32_t mask, int bpp, const char* name) {
  if (mask == 0) throw Failure(std::string("BMP bit field for ") + name + " is empty");
  // The depth is tested first because shifting a 32-bit value by 32 is undefined; at that depth no
  // mask can lie outside anyway.
  if (bpp < 32 && (mask >> bpp) != 0)
    throw Failure(std::string("BMP bit field for ") + name + " lies outside the pixel");
  Channel c;
  c.mask = mask;
  while (((mask >> c.shift) & 1u) == 0) ++c.shift;
  c.max = mask >> c.shift;
  // A solid run of ones shares no bit with its successor: 31 & 32 is 0. A mask with a hole, such
  // as binary 101, gives 5 & 6 = 4 and is refused.
  if ((c.max & (c.max + 1ull)) != 0)
    throw Failure(std::string("BMP bit field for ") + name + " is not contiguous");
  return c;
}

struct Header {
  std::int64_t width = 0;
  std::int64_t height = 0;  // rows, positive
  bool topDown = false;
  int bpp = 0;
  std::uint32_t compression = kRgb;
  std::uint32_t colorsUsed = 0;
  std::uint32_t offset = 0;
  std::uint64_t headerEnd = 0;  // first byte after headers and masks
  bool core = false;
  // Red, green, blue and alpha. Alpha only from a header that declares it
  // (56 bytes or more): a plain header's fourth byte is never alpha.
  std::uint32_t masks[4] = {};
  bool Alpha() const { return masks[3] != 0 && (bpp == 16 || bpp == 32); }
};

// Consumes the file header, the information header and any separate masks, leaving the source at
// headerEnd, where a palette would start. The size field is read by itself first, as it decides
// how many more bytes belong to the header and how they are laid out.
Header ReadHeaders(InputBytes& source) {
  std::uint8_t fh[14];
  ReadExact(source, fh, sizeof fh, "BMP file header");
  Header h;
  h.offset = U32(fh + 10);
  std::uint8_t ih[124] = {};
  ReadExact(source, ih, 4, "BMP information header");
  const std::uint32_t size = U32(ih);
  // The core header holds unsigned 16-bit dimensions and has no compression or colour count, so
  // those keep their defaults: uncompressed, bottom-up and no stated palette size.
  if (size == 12) {
    ReadExact(source, ih + 4, 8, "BMP core header");
    h.core = true;
    h.width = U16(ih + 4);
    h.height = U16(ih + 6);
    if (U16(ih + 8) != 1) throw Failure("BMP colour planes must be 1");
    h.bpp = static_cast<int>(U16(ih + 10));
    if (h.bpp != 1 && h.bpp != 4 && h.bpp != 8 && h.bpp != 24)
      throw Failure("unsupported BMP depth of " + std::to_string(h.bpp) + " bits");
    h.headerEnd = 14 + 12;
    return h;
  }
  if (size != 40 && size != 52 && size != 56 && size != 108 && size != 124)
    throw Failure("unsupported BMP header size " + std::to_string(size));
  ReadExact(source, ih + 4, size - 4, "BMP information header");
  h.width = static_cast<std::int32_t>(U32(ih + 4));
  // Held in 64 bits so that negating the most negative 32-bit height below cannot overflow. The
  // sign only tells the row order.
  const std::int64_t height = static_cast<std::int32_t>(U32(ih + 8));
  if (U16(ih + 12) != 1) throw Failure("BMP colour planes must be 1");
  h.bpp = static_cast<int>(U16(ih + 14));
  h.compression = U32(ih + 16);
  h.colorsUsed = U32(ih + 32);
  if (h.width <= 0) throw Failure("BMP width must be positive");
  if (height == 0) throw Failure("BMP height is 0");
  h.topDown = height < 0;
  h.height = height < 0 ? -height : height;
  h.headerEnd = 14 + size;

  switch (h.compression) {
    case kRgb:
      if (h.bpp != 1 && h.bpp != 4 && h.bpp != 8 && h.bpp != 16 && h.bpp != 24 && h.bpp != 32)
        throw Failure("unsupported BMP depth of " + std::to_string(h.bpp) + " bits");
      break;
    case kRle8:
    case kRle4:
      if (h.bpp != (h.compression == kRle8 ? 8 : 4))
        throw Failure("BMP run-length data of " + BitsAPixel(h.bpp));
      if (h.topDown) throw Failure("BMP run-length data cannot be top-down");
      break;
    case kBitfields:
      if (h.bpp != 16 && h.bpp != 32)
        throw Failure("BMP bit fields need 16 or 32 bits a pixel, not " + std::to_string(h.bpp));
      // With a 40-byte header the three masks follow it as separate bytes. Reading them to offset
      // 40 puts them where the longer headers already have them, so one set of offsets serves
      // both; headerEnd moves on by 12 to match.
      if (size == 40) {
        ReadExact(source, ih + 40, 12, "BMP bit fields");
        h.headerEnd += 12;
      }
      h.masks[0] = U32(ih + 40);
      h.masks[1] = U32(ih + 44);
      h.masks[2] = U32(ih + 48);
      break;
    default:
      throw Failure("unsupported BMP compression " + std::to_string(h.compression));
  }
  if (size >= 56) h.masks[3] = U32(ih + 52);
  return h;
}

// Decodes one bitmap in a single forward pass. Construction consumes the headers; Read() then
// takes the palette, skips to the pixel data and hands over to ReadRows or ReadRunLength. Both
// collect a row as one byte per pixel in flags_ and pack it into the bitmap, except for plain
// 32-bit rows, which are thresholded straight into it. Lumas are written alongside when the caller
// passed a vector.
class BmpReader {
 public:
  BmpReader(InputBytes& source, const ReadOptions& options, std::vector<std::uint8_t>* luma)
      : source_(source), options_(options), luma_(luma), h_(ReadHeaders(source)) {}

  // Good for one call: it uses up the source and moves the bitmap out. The palette must be read
  // before the gap is measured, since the gap runs from wherever the source then stands.
  Bitmap Read() {
    ReadPalette();
    if (h_.offset < source_.Position())
      throw Failure("BMP pixel data offset " + std::to_string(h_.offset) +
                    " lies inside the headers");
    CheckDimensions(h_.width, h_.height, options_);
    const std::uint64_t gap = h_.offset - source_.Position();
    // Rows are padded to whole 32-bit words: 10 pixels of 24 bits are 240 bits, and (240 + 31) /
    // 32 * 4 gives 32 bytes.
    stride_ = (static_cast<std::uint64_t>(h_.width) * h_.bpp + 31) / 32 * 4;
    const bool rle = h_.compression == kRle8 || h_.compression == kRle4;
    // Run-length data has no size known in advance, so only the two bytes of its end mark are
    // demanded. A negative Remaining() skips the test, and truncation then shows up while reading.
    // Testing here refuses a short file before the bitmap is allocated.
    const std::uint64_t need = gap + (rle ? 2 : stride_ * static_cast<std::uint64_t>(h_.height));
    if (source_.Remaining() >= 0 && need > static_cast<std::uint64_t>(source_.Remaining()))
      throw Failure("truncated BMP pixel data");
    if (!source_.Skip(gap)) throw Failure("truncated BMP pixel data");

    bitmap_ = MakeBitmap(static_cast<int>(h_.width), static_cast<int>(h_.height));
    flags_.assign(static_cast<std::size_t>(h_.width), 0);
    // Run-length files may leave pixels unwritten: those are white.
    if (luma_) luma_->assign(static_cast<std::size_t>(h_.width) * h_.height, 255);
    if (rle) {
      ReadRunLength();
    } else {
      ReadRows();
    }
    return std::move(bitmap_);
  }

 private:
  std::uint64_t* Row(std::int64_t fileRow) {
    // Bottom-up files store the lowest row first: with 4 rows, file row 0 lands in image row 3.
    const std::int64_t y = h_.topDown ? fileRow : h_.height - 1 - fileRow;
    return bitmap_.words.data() + static_cast<std::size_t>(y) * bitmap_.wordsPerRow;
  }

  // The same row's lumas, or null when they are not kept.
  std::uint8_t* LumaRow(std::int64_t fileRow) {
    if (!luma_) return nullptr;
    const std::int64_t y = h_.topDown ? fileRow : h_.height - 1 - fileRow;
    return luma_->data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(h_.width);
  }

  // Fills lut_ and lutLuma_ so that indexed pixels need only a lookup. A 4-bit core file whose
  // headers end at 26 and whose pixels begin at 32 has (32 - 26) / 3 = 2 entries, not 16.
  void ReadPalette() {
    const Threshold t = MakeThreshold(options_.blacklevel, options_.invert, 255);
    if (h_.bpp > 8) return;  // any palette of a true-colour file is skipped by the offset
    const std::uint32_t room = 1u << h_.bpp;
    std::uint32_t entries = h_.colorsUsed == 0 ? room : h_.colorsUsed;
    const int entrySize = h_.core ? 3 : 4;
    // Without a count, a palette may stop short where the pixels begin.
    if ((h_.core || h_.colorsUsed == 0) && h_.offset >= h_.headerEnd)
      entries = static_cast<std::uint32_t>(
          std::min<std::uint64_t>(room, (h_.offset - h_.headerEnd) / entrySize));
    if (entries > room)
      throw Failure("BMP palette of " + std::to_string(h_.colorsUsed) + " colours for " +
                    BitsAPixel(h_.bpp));
    // Also catches an offset that lies before the end of the headers, for which the entry count
    // was not reduced above.
    if (h_.headerEnd + std::uint64_t{entries} * entrySize > h_.offset)
      throw Failure("BMP palette runs into the pixel data");
    // Big enough for the largest case: entries is at most 256 by now, and an entry at most 4
    // bytes.
    std::uint8_t bytes[256 * 4];
    ReadExact(source_, bytes, entries * entrySize, "BMP palette");
    // Indices past the palette are marked 2 and refused when met.
    std::fill(std::begin(lut_), std::end(lut_), 2);
    for (std::uint32_t i = 0; i < entries; ++i) {
      const std::uint8_t* e = bytes + i * entrySize;
      // Entries are stored blue, green, red, hence the reversed indices.
      const std::int64_t luma = Luma1000(e[2], e[1], e[0]);
      lut_[i] = IsForeground(t, luma);
      lutLuma_[i] = Luma8(t, luma);
    }
  }

  // `seen` is the OR of looked-up flags. Valid ones are 0 or 1, so bit 1 is set only if some pixel
  // hit an entry marked 2; one test covers a whole row.
  void CheckPaletteUse(std::uint8_t seen) const {
    if (seen & 2) throw Failure("BMP pixel refers past the end of the palette");
  }

  void ReadRows() {
    // Reads about 256 KiB at a time, but at least one row however wide: a stride of 3000 gives 87
    // rows a chunk.
    const std::size_t chunkRows =
        static_cast<std::size_t>(std::max<std::uint64_t>(1, (std::uint64_t{1} << 18) / stride_));
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(stride_) * chunkRows);
    const Threshold t = MakeThreshold(options_.blacklevel, options_.invert, 255);
    Prepare16(t);
    // Only this layout can skip flags_ and the channel arithmetic; alpha or unusual masks go
    // through ConvertRow.
    const bool bgrx = h_.bpp == 32 && StandardMasks() && !h_.Alpha();
    for (std::int64_t row = 0; row < h_.height;) {
      const std::size_t rows =
          static_cast<std::size_t>(std::min<std::int64_t>(chunkRows, h_.height - row));
      ReadExact(source_, chunk.data(), rows * stride_, "BMP pixel data");
      for (std::size_t r = 0; r < rows; ++r, ++row) {
        std::uint8_t* l = LumaRow(row);
        if (bgrx) {
          ThresholdBgrxRow(chunk.data() + r * stride_, static_cast<int>(h_.width), t, Row(row), l);
          continue;
        }
        ConvertRow(chunk.data() + r * stride_, t, l);
        PackRow(flags_.data(), static_cast<int>(h_.width), Row(row));
      }
    }
  }

  // Tabulates the result for all 65536 pixel values, so the channel arithmetic runs once per value
  // rather than per pixel. The channels must be made first, because FieldsLuma reads them.
  void Prepare16(const Threshold& t) {
    if (h_.bpp != 16) return;
    MakeChannels(16);
    lut16_.resize(65536);
    if (luma_) lut16Luma_.resize(65536);
    for (std::uint32_t v = 0; v < 65536; ++v) {
      const std::int64_t luma = FieldsLuma(v);
      lut16_[v] = IsForeground(t, luma);
      if (luma_) lut16Luma_[v] = Luma8(t, luma);
    }
  }

  // `l`: the row's lumas, or null.
  void ConvertRow(const std::uint8_t* p, const Threshold& t, std::uint8_t* l) {
    const int w = static_cast<int>(h_.width);
    std::uint8_t* f = flags_.data();
    std::uint8_t seen = 0;
    switch (h_.bpp) {
      case 1:
        // The leftmost pixel is the highest bit: x = 10 reads byte 1 shifted right by 5.
        for (int x = 0; x < w; ++x) seen |= f[x] = lut_[(p[x >> 3] >> (7 - (x & 7))) & 1];
        CheckPaletteUse(seen);
        if (l)
          for (int x = 0; x < w; ++x) l[x] = lutLuma_[(p[x >> 3] >> (7 - (x & 7))) & 1];
        break;
      case 4:
        // The left pixel of each pair is the high half of the byte: x = 3 reads the low half of
        // byte 1.
        for (int x = 0; x < w; ++x) seen |= f[x] = lut_[(p[x >> 1] >> ((x & 1) ? 0 : 4)) & 15];
        CheckPaletteUse(seen);
        if (l)
          for (int x = 0; x < w; ++x) l[x] = lutLuma_[(p[x >> 1] >> ((x & 1) ? 0 : 4)) & 15];
        break;
      case 8:
        for (int x = 0; x < w; ++x) seen |= f[x] = lut_[p[x]];
        CheckPaletteUse(seen);
        if (l)
          for (int x = 0; x < w; ++x) l[x] = lutLuma_[p[x]];
        break;
      case 16:
        for (int x = 0; x < w; ++x) f[x] = lut16_[p[2 * x] | (p[2 * x + 1] << 8)];
        if (l)
          for (int x = 0; x < w; ++x) l[x] = lut16Luma_[p[2 * x] | (p[2 * x + 1] << 8)];
        break;
      case 24:
        ConvertRgb<3>(p, w, t, f, l);
        break;
      case 32:
        ConvertFields32(p, w, t, f, l);  // the usual layout without alpha never comes here
        break;
    }
  }

  // Bytes B, G, R and a fourth byte, unused unless the header makes it alpha.
  bool StandardMasks() const {
    return h_.compression == kRgb ||
           (h_.masks[0] == 0xFF0000 && h_.masks[1] == 0xFF00 && h_.masks[2] == 0xFF);
  }

  template <int kStep>
  static void ConvertRgb(const std::uint8_t* p, int w, const Threshold& t, std::uint8_t* f,
                         std::uint8_t* l) {
    // Luma here runs from 0 to 255000, so a limit clamped to -1 still admits no pixel and one
    // clamped to 2^30 still admits them all, while the comparison fits 32 bits.
    const std::int32_t limit =
        static_cast<std::int32_t>(std::clamp<std::int64_t>(t.limit, -1, 1 << 30));
    const std::uint8_t inv = t.invert ? 1 : 0;
    for (int x = 0; x < w; ++x) {
      const std::int32_t luma =
          114 * p[kStep * x] + 587 * p[kStep * x + 1] + 299 * p[kStep * x + 2];
      f[x] = static_cast<std::uint8_t>((luma < limit) ^ inv);
    }
    if (l) LumaBgrRow<kStep>(p, w, l);
  }

  template <int kStep>
  static void LumaBgrRow(const std::uint8_t* p, int w, std::uint8_t* l) {
    for (int x = 0; x < w; ++x) {
      const std::uint32_t luma =
          114u * p[kStep * x] + 587u * p[kStep * x + 1] + 299u * p[kStep * x + 2];
      // The weights add up to 1000, so this rounds back to 0..255: blue 0, green 100, red 50 give
      // 73650, which becomes 74.
      l[x] = static_cast<std::uint8_t>((luma + 500) / 1000);
    }
  }

  // The channels of a 16- or 32-bit pixel: the header's bit fields, or
  // without them the usual layout.
  void MakeChannels(int bpp) {
    // ConvertFields32 calls this for every row; the flag makes the masks be checked and split only
    // once.
    if (fieldsReady_) return;
    const std::uint32_t usual16[3] = {0x7C00, 0x03E0, 0x001F};
    const std::uint32_t usual32[3] = {0xFF0000, 0xFF00, 0xFF};
    const std::uint32_t* m = h_.compression == kRgb ? (bpp == 16 ? usual16 : usual32) : h_.masks;
    fields_[0] = MakeChannel(m[0], bpp, "red");
    fields_[1] = MakeChannel(m[1], bpp, "green");
    fields_[2] = MakeChannel(m[2], bpp, "blue");
    if (h_.Alpha()) fields_[3] = MakeChannel(h_.masks[3], bpp, "alpha");
    fieldsReady_ = true;
  }

  // A partly transparent pixel is seen over white, as in a PNG.
  std::int64_t FieldsLuma(std::uint32_t pixel) const {
    const std::int64_t r = fields_[0].To8(pixel), g = fields_[1].To8(pixel),
                       b = fields_[2].To8(pixel);
    if (!h_.Alpha()) return Luma1000(r, g, b);
    const std::int64_t a = fields_[3].To8(pixel);
    return Luma1000(OverWhite(r, a), OverWhite(g, a), OverWhite(b, a));
  }

  void ConvertFields32(const std::uint8_t* p, int w, const Threshold& t, std::uint8_t* f,
                       std::uint8_t* l) {
    MakeChannels(32);
    for (int x = 0; x < w; ++x) {
      const std::int64_t luma = FieldsLuma(U32(p + 4 * x));
      f[x] = IsForeground(t, luma);
      if (l) l[x] = Luma8(t, luma);
    }
  }

  // Running out of data is an error even after the last row, so a run-length file has to end with
  // its explicit mark.
  int Next() {
    const int c = source_.Get();
    if (c < 0) throw Failure("BMP run-length data ends without an end-of-bitmap mark");
    return c;
  }

  // Works through byte pairs: a nonzero first byte repeats the second, while zero introduces a
  // line end, the end of the bitmap, a move or literal pixels. x and y are the cursor, y counting
  // file rows; flags_ holds row y until flush packs it. As y never decreases, a packed row is not
  // revisited.
  void ReadRunLength() {
    const int w = static_cast<int>(h_.width);
    const std::uint8_t blank = options_.invert ? 1 : 0;  // unwritten pixels are background
    // Rows without any written pixel are never flushed, so with invert they must be set to ones
    // beforehand.
    if (blank) {
      std::vector<std::uint8_t> ones(static_cast<std::size_t>(w), 1);
      for (std::int64_t row = 0; row < h_.height; ++row) PackRow(ones.data(), w, Row(row));
    }
    std::fill(flags_.begin(), flags_.end(), blank);
    // Unwritten pixels keep the white the plane starts with; each row's
    // written ones go straight into it.
    const bool four = h_.compression == kRle4;
    std::int64_t x = 0, y = 0;
    bool dirty = false;
    std::uint8_t seen = 0;
    // Must run before y changes, since it packs into row y. `seen` needs no reset: a 2 in it
    // throws, so nothing but zeros and ones carry over.
    auto flush = [&] {
      if (dirty) {
        CheckPaletteUse(seen);
        PackRow(flags_.data(), w, Row(y));
        std::fill(flags_.begin(), flags_.end(), blank);
        dirty = false;
      }
    };
    // Call before storing n pixels. A line end or a move may leave y just past the last row or x
    // at the right edge, which is fine until something is drawn there.
    auto room = [&](int n) {
      if (y >= h_.height) throw Failure("BMP run-length data runs past the last row");
      if (x + n > w) throw Failure("BMP run-length data overruns a row");
      dirty = true;
    };
    for (;;) {
      const int count = Next();
      const int value = Next();
      if (count > 0) {
        room(count);
        // A 4-bit run alternates the two halves of its value: count 5 with value 0xA3 gives A, 3,
        // A, 3, A.
        const int hiIndex = four ? value >> 4 : value, loIndex = four ? value & 15 : value;
        const std::uint8_t hi = lut_[hiIndex], lo = lut_[loIndex];
        for (int i = 0; i < count; ++i) seen |= flags_[x + i] = (i & 1) ? lo : hi;
        if (std::uint8_t* l = LumaRow(y))
          for (int i = 0; i < count; ++i) l[x + i] = lutLuma_[(i & 1) ? loIndex : hiIndex];
        x += count;
      } else if (value == 0) {  // end of line
        flush();
        x = 0;
        ++y;
      } else if (value == 1) {  // end of bitmap
        flush();
        return;
      } else if (value == 2) {  // delta
        const int dx = Next(), dy = Next();
        // A move within the row keeps the pixels collected so far; one that changes rows has to
        // pack them first.
        if (dy > 0) flush();
        x += dx;
        y += dy;
        if (x > w || y > h_.height) throw Failure("BMP run-length delta leaves the image");
      } else {  // absolute run of `value` pixels, padded to a 16-bit boundary
        room(value);
        // Five 4-bit pixels take 3 bytes and are read as 4. The longest run, 255 8-bit pixels, is
        // padded to 256 bytes and just fills the buffer.
        const int bytes = four ? (value + 1) / 2 : value;
        std::uint8_t data[256];
        ReadExact(source_, data, static_cast<std::size_t>(bytes + (bytes & 1)),
                  "BMP run-length data");
        for (int i = 0; i < value; ++i) {
          const int index = four ? (data[i >> 1] >> ((i & 1) ? 0 : 4)) & 15 : data[i];
          seen |= flags_[x + i] = lut_[index];
          if (std::uint8_t* l = LumaRow(y)) l[x + i] = lutLuma_[index];
        }
        x += value;
      }
    }
  }

  // The source and options are held by reference and must outlive the reader.
  InputBytes& source_;
  const ReadOptions& options_;
  std::vector<std::uint8_t>* luma_;
  Header h_;
  std::uint64_t stride_ = 0;
  Bitmap bitmap_;
  std::vector<std::uint8_t> flags_;
  // Flag for each palette index: 0 or 1, or 2 where the palette has no such entry.
  std::uint8_t lut_[256] = {};
  std::uint8_t lutLuma_[256] = {};
  // Filled for 16-bit files only, the second just when lumas are wanted.
  std::vector<std::uint8_t> lut16_, lut16Luma_;
  Channel fields_[4];
  bool fieldsReady_ = false;
};

}  // namespace

// `luma` may be null; otherwise it is resized to width times height and filled top row first,
// whatever the file's row order.
Bitmap ReadBmp(InputBytes& source, const ReadOptions& options, std::vector<std::uint8_t>* luma) {
  return BmpReader(source, options, luma).Read();
}
