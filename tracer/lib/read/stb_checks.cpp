#include "read/stb_checks.h"

#include <cstring>
#include <string>

#include "failure.h"
#include "read/image.h"

namespace {

// How a walk through a file's structure ends.
enum class Walk {
  Complete,   // the part the decoder reads is all there
  Truncated,  // the file ends inside it
  Refused,    // malformed in a way the decoder itself refuses
};

std::uint32_t Big32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

// The decoder grows its buffer to the length a PNG chunk claims before it
// looks for the bytes, so a tiny file could ask for gigabytes. Every chunk
// up to the end marker must fit in the file, and the end marker be there.
Walk WalkPng(const std::uint8_t* d, std::size_t size, StbHeader* header) {
  std::size_t i = 8;
  while (i + 8 <= size) {
    const std::uint64_t length = Big32(d + i);
    if (length + 12 > size - i) return Walk::Truncated;
    const std::uint8_t* type = d + i + 4;
    if (i == 8 && std::memcmp(type, "IHDR", 4) == 0 && length == 13) {
      static const int kBytesAPixel[7] = {1, 0, 3, 4, 2, 0, 4};  // by colour type; a palette's 4
      const int colourType = d[i + 17];
      const int bytes = colourType <= 6 ? kBytesAPixel[colourType] : 0;
      if (bytes > 0) {
        header->width = Big32(d + i + 8);
        header->height = Big32(d + i + 12);
        // Sides past the tracer's own limit are refused before this counts.
        if (header->width <= kMaxInputSide && header->height <= kMaxInputSide)
          header->decodedBytes = header->width * header->height * bytes;
        header->decoderLimit = kMaxPngDecodedBytes;
      }
    }
    if (std::memcmp(type, "IEND", 4) == 0) return Walk::Complete;
    i += 12 + static_cast<std::size_t>(length);
  }
  return Walk::Truncated;
}

// The decoder's own walk through the markers, copied: segments by their
// lengths, and between them (in entropy-coded data too) byte by byte to the
// next marker that is neither a stuffed zero nor a restart. Past the end of
// the file it reads zeros, and so does this walk.
//
// Three faults of the decoder are kept from it on the way. It builds each
// Huffman table without checking that its code counts sum to at most 256,
// writing past the table when they do; it decodes a scan with whatever
// tables the scan names, reading far outside them when they were never
// defined; and it allocates for the first frame header, decodes every scan
// into that, and only then refuses a second header, whose size the checks
// would otherwise have taken.
class JpegWalk {
 public:
  JpegWalk(const std::uint8_t* d, std::size_t size, StbHeader* header)
      : d_(d), size_(size), header_(header) {}

  Walk Run() {
    // The decoder takes any run of 0xFF and then 0xD8 for the start of a JPEG.
    std::size_t i = 1;
    while (i < size_ && d_[i] == 0xFF) ++i;
    if (i >= size_) return Walk::Truncated;
    if (d_[i] != 0xD8) return Walk::Refused;
    ++i;
    while (i < size_) {
      if (d_[i] != 0xFF) {
        ++i;
        continue;
      }
      std::size_t j = i + 1;
      while (j < size_ && d_[j] == 0xFF) ++j;
      if (j >= size_) return Walk::Truncated;
      const int m = d_[j];
      i = j + 1;
      const bool standalone = m == 0x00 || m == 0x01 || (m >= 0xD0 && m <= 0xD8);
      if (standalone) continue;
      if (m == 0xD9) return Walk::Complete;  // end of image: the decoder stops here
      if (i + 2 > size_) return Walk::Truncated;
      std::int64_t length = ((At(i) << 8) | At(i + 1)) - 2;
      i += 2;
      if (length < 0) return Walk::Refused;
      const bool cut = i + static_cast<std::uint64_t>(length) > size_;
      if (m == 0xC0 || m == 0xC1 || m == 0xC2) Frame(i, m == 0xC2);
      // The faults are looked for first: the decoder meets them in a cut file too.
      if (m == 0xC4) {
        if (!HuffmanTables(i, length)) return Walk::Refused;
        if (cut) return Walk::Truncated;
        continue;
      }
      if (m == 0xDA && !ScanTables(i)) return Walk::Refused;
      if (cut) return Walk::Truncated;
      i += static_cast<std::size_t>(length);
    }
    return Walk::Truncated;
  }

 private:
  int At(std::size_t k) const { return k < size_ ? d_[k] : 0; }

  // The size, and what the decoder holds: the samples of every channel,
  // and for a progressive file two bytes a sample of each channel's
  // coefficients, counted alone.
  void Frame(std::size_t i, bool progressive) {
    if (framed_) throw Failure("cannot decode image: JPEG with a second frame header");
    framed_ = true;
    progressive_ = progressive;
    header_->height = (At(i + 1) << 8) | At(i + 2);
    header_->width = (At(i + 3) << 8) | At(i + 4);
    const std::int64_t pixels = header_->width * header_->height;
    header_->decodedBytes = pixels * At(i + 5);
    if (progressive && 2 * pixels > header_->decodedBytes) header_->decodedBytes = 2 * pixels;
    header_->decoderLimit = kMaxJpegDecodedBytes;
  }

  // Whole tables while any length is left; false when the decoder refuses one.
  bool HuffmanTables(std::size_t& i, std::int64_t length) {
    while (length > 0) {
      const int tc = At(i) >> 4, th = At(i) & 15;
      if (tc > 1 || th > 3) return false;
      int n = 0;
      for (std::size_t k = i + 1; k < i + 17; ++k) n += At(k);
      if (n > 256) throw Failure("cannot decode image: JPEG Huffman table of more than 256 codes");
      defined_[tc][th] = true;
      i += 17 + static_cast<std::size_t>(n);
      length -= 17 + n;
    }
    return true;
  }

  // The tables each component of a scan decodes with must be there; false
  // when the decoder refuses them.
  bool ScanTables(std::size_t i) const {
    const int count = At(i);
    const std::size_t tail = i + 1 + 2 * static_cast<std::size_t>(count);
    const int ss = At(tail), ah = At(tail + 2) >> 4;
    for (int c = 0; c < count; ++c) {
      const int tables = At(i + 2 + 2 * static_cast<std::size_t>(c));
      const int dc = tables >> 4, ac = tables & 15;
      if (dc > 3 || ac > 3) return false;
      const bool needsDc = !progressive_ || (ss == 0 && ah == 0);
      const bool needsAc = !progressive_ || ss != 0;
      if ((needsDc && !defined_[0][dc]) || (needsAc && !defined_[1][ac]))
        throw Failure("cannot decode image: JPEG scan uses an undefined Huffman table");
    }
    return true;
  }

  const std::uint8_t* d_;
  std::size_t size_;
  StbHeader* header_;
  bool defined_[2][4] = {};  // [DC, AC][table]
  bool framed_ = false;
  bool progressive_ = false;
};

// Data sub-blocks up to their empty end block; false when the file ends first.
bool SkipSubBlocks(const std::uint8_t* d, std::size_t size, std::size_t& i) {
  for (;;) {
    if (i >= size) return false;
    const std::size_t n = d[i++];
    if (n == 0) return true;
    i += n;
  }
}

std::size_t ColourTable(int flags) { return (flags & 0x80) ? 3u << ((flags & 7) + 1) : 0; }

// The decoder reads the first picture only, so that must be whole: the
// trailer after it may be missing.
Walk WalkGif(const std::uint8_t* d, std::size_t size, StbHeader* header) {
  if (size < 13) return Walk::Truncated;
  header->width = d[6] | (d[7] << 8);
  header->height = d[8] | (d[9] << 8);
  header->decodedBytes = 4 * header->width * header->height;
  header->decoderLimit = kMaxGifDecodedBytes;
  std::size_t i = 13 + ColourTable(d[10]);
  for (;;) {
    if (i >= size) return Walk::Truncated;
    const int block = d[i++];
    if (block == 0x21) {  // an extension: its label, then sub-blocks
      ++i;
      if (!SkipSubBlocks(d, size, i)) return Walk::Truncated;
    } else if (block == 0x2C) {  // the picture: its descriptor, colours and data
      if (i + 9 > size) return Walk::Truncated;
      i += 9 + ColourTable(d[i + 8]);
      ++i;  // the data's least code size
      return SkipSubBlocks(d, size, i) ? Walk::Complete : Walk::Truncated;
    } else {
      return Walk::Refused;
    }
  }
}

}  // namespace

const char* FormatName(StbFormat format) {
  switch (format) {
    case StbFormat::Png:
      return "PNG";
    case StbFormat::Jpeg:
      return "JPEG";
    case StbFormat::Gif:
      return "GIF";
  }
  return "image";
}

StbHeader CheckStbFile(StbFormat format, const std::uint8_t* data, std::size_t size) {
  StbHeader header;
  header.format = format;
  Walk walk = Walk::Refused;
  switch (format) {
    case StbFormat::Png:
      walk = WalkPng(data, size, &header);
      break;
    case StbFormat::Jpeg:
      walk = JpegWalk(data, size, &header).Run();
      break;
    case StbFormat::Gif:
      walk = WalkGif(data, size, &header);
      break;
  }
  if (walk == Walk::Truncated) throw Failure(std::string("truncated ") + FormatName(format));
  return header;  // refused or not, the decoder may still allocate for the size
}
