// The portable any-map family: P1-P3 plain, P4-P6 raw, maxval up to 65535.
#include <algorithm>
#include <string>
#include <vector>

#include "read/image.h"
#include "read/threshold.h"

namespace {

bool IsSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Far longer than any header with comments a tool writes; past it, white
// space or comments that never end (on a pipe, say) are refused.
constexpr std::uint64_t kMaxHeaderBytes = 1 << 20;

// The limit is on the position in the input, tested before each byte is taken. Digits after a
// number's first go through Get instead, as Number has its own bound.
int HeaderByte(InputBytes& s) {
  if (s.Position() >= kMaxHeaderBytes)
    throw Failure("PNM header passes " + std::to_string(kMaxHeaderBytes) + " bytes");
  return s.Get();
}

// Skips whitespace and comments, which may stand between any two header fields.
int SkipFiller(InputBytes& s) {
  int c = HeaderByte(s);
  for (;;) {
    if (c == '#') {
      while (c >= 0 && c != '\n' && c != '\r') c = HeaderByte(s);
    } else if (IsSpace(c)) {
      c = HeaderByte(s);
    } else {
      return c;
    }
  }
}

// A decimal number; `c` is its first character. Leaves the character after it in *after.
std::int64_t Number(InputBytes& s, int c, const char* what, int* after) {
  if (c < '0' || c > '9') {
    throw Failure(std::string(c < 0 ? "truncated PNM " : "malformed PNM ") + what);
  }
  std::int64_t v = 0;
  int digits = 0;
  while (c >= '0' && c <= '9') {
    // The value before this step is at most 2^40, so ten times it plus 9 is far from overflowing
    // 64 bits.
    v = v * 10 + (c - '0');
    // Leading zeros count too: a number may not go on for ever.
    if (v > (std::int64_t{1} << 40) || ++digits > 40)
      throw Failure(std::string("PNM ") + what + " is too large");
    c = s.Get();
  }
  *after = c;
  return v;
}

std::int64_t HeaderField(InputBytes& s, const char* what, int* after) {
  return Number(s, SkipFiller(s), what, after);
}

// Converts one picture in a single pass: Read parses the header, checks the size, then thresholds
// and packs row by row, reusing flags_ and row_. An object serves for one Read, which moves the
// bitmap out.
class PnmReader {
 public:
  PnmReader(InputBytes& source, const ReadOptions& options, std::vector<std::uint8_t>* luma)
      : s_(source), options_(options), luma_(luma) {}

  Bitmap Read() {
    // The magic was only peeked at, so both of its bytes are still to be taken: the 'P' is dropped
    // and the digit becomes kind_.
    s_.Get();
    kind_ = s_.Get() - '0';
    int after = 0;
    const std::int64_t width = HeaderField(s_, "width", &after);
    if (!IsSpace(after) && after != '#') throw Failure("malformed PNM width");
    const std::int64_t height = HeaderField(s_, "height", &after);
    // Bitmaps (P1 and P4) have no maxval field, so their header ends with the height and `after`
    // is the character behind it.
    maxval_ = 1;
    if (kind_ != 1 && kind_ != 4) {
      if (!IsSpace(after) && after != '#') throw Failure("malformed PNM height");
      maxval_ = HeaderField(s_, "maxval", &after);
      if (maxval_ < 1 || maxval_ > 65535)
        throw Failure("PNM maxval " + std::to_string(maxval_) + " is not in 1 to 65535");
    }
    if (kind_ >= 4) {
      // Exactly one whitespace character separates the header from the raster.
      if (!IsSpace(after)) throw Failure("malformed PNM header end");
    } else if (after >= 0 && !IsSpace(after) && after != '#') {
      throw Failure("malformed PNM header end");
    }
    // Number has already taken the character after the last field. In a plain file it may be a '#'
    // that opens a comment, so it is handed on to NextChar; in a raw file it is the separator and
    // is dropped.
    pending_ = kind_ < 4 ? after : -1;
    // Must precede the casts to int and the size arithmetic below, which rely on sides of 1 to
    // 2^20.
    CheckDimensions(width, height, options_);
    width_ = static_cast<int>(width);
    height_ = static_cast<int>(height);
    channels_ = (kind_ == 3 || kind_ == 6) ? 3 : 1;
    sampleBytes_ = maxval_ > 255 ? 2 : 1;
    // Known sizes must hold the raster before it is allocated: raw rows in
    // full, plain samples at least a character each and a space between.
    const std::uint64_t samples = static_cast<std::uint64_t>(width_) * height_ * channels_;
    // A 3x2 P2 has 6 samples, so it needs 6 digits and 5 spaces, 11 bytes; a P1 of that size needs
    // 6. There is at least one sample, so the subtraction cannot wrap.
    std::uint64_t least = kind_ == 1 ? samples : 2 * samples - 1;
    if (kind_ >= 4) {
      // A P4 row is padded to whole bytes: width 10 takes (10 + 7) / 8 = 2. A P6 row of width 10
      // with maxval 65535 takes 10 * 3 * 2 = 60.
      rowBytes_ = kind_ == 4 ? (static_cast<std::size_t>(width_) + 7) / 8
                             : static_cast<std::size_t>(width_) * channels_ * sampleBytes_;
      least = static_cast<std::uint64_t>(rowBytes_) * height_;
    }
    // The pending character has left the source but still counts as raster. The test below asks
    // Remaining() again, because adding 1 to the -1 of an unknown size would make it look like 0
    // bytes left.
    const std::int64_t remaining = s_.Remaining() + (pending_ >= 0 ? 1 : 0);
    if (s_.Remaining() >= 0 && static_cast<std::uint64_t>(remaining) < least)
      throw Failure("truncated PNM raster");
    bitmap_ = MakeBitmap(width_, height_);
    flags_.assign(static_cast<std::size_t>(width_), 0);
    if (luma_) luma_->assign(static_cast<std::size_t>(width_) * height_, 0);
    // A bitmap's 1 is black: luma 0; its 0 is white.
    const Threshold t =
        MakeThreshold(options_.blacklevel, options_.invert, static_cast<int>(maxval_));
    for (int y = 0; y < height_; ++y) {
      std::uint8_t* l = luma_ ? luma_->data() + static_cast<std::size_t>(y) * width_ : nullptr;
      if (kind_ >= 4) {
        RawRow(t, l);
      } else {
        PlainRow(t, l);
      }
      PackRow(flags_.data(), width_,
              bitmap_.words.data() + static_cast<std::size_t>(y) * bitmap_.wordsPerRow);
    }
    return std::move(bitmap_);
  }

 private:
  // `l`: the row's lumas, or null.
  void RawRow(const Threshold& t, std::uint8_t* l) {
    if (row_.empty()) row_.resize(rowBytes_);
    if (s_.Read(row_.data(), rowBytes_) != rowBytes_) throw Failure("truncated PNM raster");
    const std::uint8_t* p = row_.data();
    std::uint8_t* f = flags_.data();
    const std::int64_t max = maxval_;
    // Gathered over the row and tested once after the loop, so a row with a sample above maxval is
    // converted in full before it is refused.
    bool over = false;
    if (kind_ == 4) {
      // Only two lumas can occur with maxval 1, so both outcomes are worked out once. The 8-bit
      // lumas stay 0 and 255 whatever the threshold or inversion.
      const std::uint8_t black = IsForeground(t, 0), white = IsForeground(t, Luma1000(1, 1, 1));
      // The leftmost pixel is the top bit: x = 10 reads byte 1, shifted right by 7 - 2 = 5.
      for (int x = 0; x < width_; ++x) f[x] = ((p[x >> 3] >> (7 - (x & 7))) & 1) ? black : white;
      if (l)
        for (int x = 0; x < width_; ++x) l[x] = ((p[x >> 3] >> (7 - (x & 7))) & 1) ? 0 : 255;
    } else if (sampleBytes_ == 1) {
      for (int x = 0; x < width_; ++x) {
        const std::int64_t r = p[channels_ * x];
        const std::int64_t g = channels_ == 3 ? p[3 * x + 1] : r,
                           b = channels_ == 3 ? p[3 * x + 2] : r;
        over |= (r > max) | (g > max) | (b > max);
        const std::int64_t luma = Luma1000(r, g, b);
        f[x] = IsForeground(t, luma);
        // A sample above maxval is not refused until the row ends, so its luma is capped here to
        // keep Luma8's input within 1000 * max.
        if (l) l[x] = Luma8(t, std::min(luma, 1000 * max));
      }
    } else {
      for (int x = 0; x < width_; ++x) {
        const std::uint8_t* q = p + 2 * channels_ * x;
        // Two-byte samples have the high byte first: 0x01 0x2C is 300.
        const std::int64_t r = (q[0] << 8) | q[1];
        const std::int64_t g = channels_ == 3 ? (q[2] << 8) | q[3] : r;
        const std::int64_t b = channels_ == 3 ? (q[4] << 8) | q[5] : r;
        over |= (r > max) | (g > max) | (b > max);
        const std::int64_t luma = Luma1000(r, g, b);
        f[x] = IsForeground(t, luma);
        if (l) l[x] = Luma8(t, std::min(luma, 1000 * max));
      }
    }
    if (over) throw Failure("PNM sample exceeds maxval");
  }

  int NextChar() {
    if (pending_ >= 0) {
      const int c = pending_;
      pending_ = -1;
      return c;
    }
    return s_.Get();
  }

  // Does for the raster what SkipFiller does for the header, but without the byte limit, since a
  // plain raster may be long. Only the first character can be the pending one; -1 means the input
  // ended.
  int NextNonFiller() {
    int c = NextChar();
    for (;;) {
      if (c == '#') {
        while (c >= 0 && c != '\n' && c != '\r') c = s_.Get();
      } else if (IsSpace(c)) {
        c = s_.Get();
      } else {
        return c;
      }
    }
  }

  // Number reads one character too far, and pending_ gives it back to the next call. In "12#x",
  // the '#' ends the 12 and then opens a comment, which the next sample skips to its line end.
  std::int64_t PlainSample() {
    int after = 0;
    const std::int64_t v = Number(s_, NextNonFiller(), "sample", &after);
    if (after >= 0 && !IsSpace(after) && after != '#') throw Failure("malformed PNM sample");
    pending_ = after;
    if (v > maxval_) throw Failure("PNM sample exceeds maxval");
    return v;
  }

  void PlainRow(const Threshold& t, std::uint8_t* l) {
    std::uint8_t* f = flags_.data();
    if (kind_ == 1) {
      const std::uint8_t black = IsForeground(t, 0), white = IsForeground(t, Luma1000(1, 1, 1));
      // Plain bitmaps need no space between their digits.
      for (int x = 0; x < width_; ++x) {
        // Digits are taken singly and not through Number, so "101" is three pixels.
        const int c = NextNonFiller();
        if (c != '0' && c != '1')
          throw Failure(c < 0 ? "truncated PNM raster" : "malformed PNM sample");
        f[x] = c == '1' ? black : white;
        if (l) l[x] = c == '1' ? 0 : 255;
      }
      return;
    }
    for (int x = 0; x < width_; ++x) {
      const std::int64_t r = PlainSample();
      // Separate statements keep the reads in file order, red, green, blue; as arguments of one
      // call their order would be unspecified.
      const std::int64_t g = channels_ == 3 ? PlainSample() : r;
      const std::int64_t b = channels_ == 3 ? PlainSample() : r;
      const std::int64_t luma = Luma1000(r, g, b);
      f[x] = IsForeground(t, luma);
      // No cap is needed, as PlainSample has already refused values above maxval.
      if (l) l[x] = Luma8(t, luma);
    }
  }

  InputBytes& s_;
  const ReadOptions& options_;
  std::vector<std::uint8_t>* luma_;
  int kind_ = 0;
  std::int64_t maxval_ = 1;
  int width_ = 0, height_ = 0, channels_ = 1, sampleBytes_ = 1;
  std::size_t rowBytes_ = 0;
  // A character taken from the source but not yet used, or -1 for none.
  int pending_ = -1;
  Bitmap bitmap_;
  std::vector<std::uint8_t> flags_, row_;
};

}  // namespace

Bitmap ReadPnm(InputBytes& source, const ReadOptions& options, std::vector<std::uint8_t>* luma) {
  return PnmReader(source, options, luma).Read();
}
