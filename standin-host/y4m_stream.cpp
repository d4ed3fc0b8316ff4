/*
 * Converts between YUV4MPEG2 video, a text header followed by frames of planar limited-range
 * samples, and images of interleaved YcPixel values. ReadY4mHeader has to run first on a source:
 * it consumes the header line and fills in the size and subsampling from which ReadY4mFrame works
 * out how many bytes each frame takes. FormatY4mHeader and EncodeY4mFrame go the other way. The
 * flag given to the encoder must agree with the colour tag in the written header, because a reader
 * derives the plane sizes from that tag.
 */
#include "y4m_stream.h"

#include <algorithm>
#include <cstring>

#include "pixel_conversion.h"

namespace {

constexpr char kMagic[] = "YUV4MPEG2";
constexpr std::size_t kLineLimit = 4096;

// Takes plain digits only, so a sign or an empty text fails, and *value stays as it was on
// failure. Six digits keep v at 999999 or less, which cannot overflow. Zero passes here and is
// refused by the size check in ReadY4mHeader.
bool ParseSide(const std::string& digits, int* value) {
  if (digits.empty() || digits.size() > 6) return false;
  int v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *value = v;
  return true;
}

// Rounds up, so that the last column or row of an odd side still has a chroma sample: 5 gives 3, 4
// gives 2.
int ChromaSide(int side, bool subsampled) { return subsampled ? (side + 1) / 2 : side; }

}  // namespace

bool LooksLikeY4m(const std::vector<std::uint8_t>& bytes) {
  // The size is tested first, which keeps memcmp and bytes[9] inside the vector.
  return bytes.size() >= 10 && std::memcmp(bytes.data(), kMagic, 9) == 0 && bytes[9] == ' ';
}

bool ReadY4mHeader(PeekableInput* source, Y4mHeader* header, std::string* error) {
  std::string line;
  if (!ReadLine(source, kLineLimit, &line) || line.compare(0, 10, "YUV4MPEG2 ") != 0) {
    *error = "YUV4MPEG2 header unreadable";
    return false;
  }
  *header = Y4mHeader{};
  bool haveWidth = false, haveHeight = false;
  size_t at = 10;
  while (at < line.size()) {
    // For the last tag find answers npos, which min turns into the line's length; `at` then passes
    // the end and the loop stops.
    const size_t end = std::min(line.find(' ', at), line.size());
    const std::string tag = line.substr(at, end - at);
    at = end + 1;
    if (tag.empty()) continue;
    if (tag[0] == 'W') {
      // A repeated tag replaces the earlier one, and a malformed repeat makes the header fail even
      // if the first was good.
      haveWidth = ParseSide(tag.substr(1), &header->width);
    } else if (tag[0] == 'H') {
      haveHeight = ParseSide(tag.substr(1), &header->height);
    } else if (tag[0] == 'C') {
      // Kept whole with its C, ready for FormatY4mHeader. Without such a tag the default C420jpeg
      // stays and the stream is read as 4:2:0.
      header->colourTag = tag;
    } else {
      header->otherTags.push_back(tag);
    }
  }
  const std::string& colour = header->colourTag;
  // Whole tags are compared, so a variant such as C420p10 is refused rather than read as 8-bit
  // samples.
  if (colour == "C420" || colour == "C420jpeg" || colour == "C420paldv" || colour == "C420mpeg2") {
    header->subsampled = true;
  } else if (colour == "C444") {
    header->subsampled = false;
  } else {
    *error = "YUV4MPEG2 colour space " + colour.substr(1) + " (420 and 444 at 8 bits are read)";
    return false;
  }
  if (!haveWidth || !haveHeight || header->width < 1 || header->height < 1 ||
      header->width > kMaxHostPictureSide || header->height > kMaxHostPictureSide ||
      static_cast<long long>(header->width) * header->height > kMaxHostPicturePixels) {
    *error = "YUV4MPEG2 header without a usable frame size";
    return false;
  }
  return true;
}

bool ReadY4mFrame(PeekableInput* source, const Y4mHeader& header, HostImage* frame,
                  std::string* error) {
  error->clear();
  std::string line;
  if (!ReadLine(source, kLineLimit, &line)) {
    // A read that fails with nothing in the line is the normal end and leaves the error empty;
    // leftover text means the stream broke off inside a frame header.
    if (!line.empty()) *error = "YUV4MPEG2 frame header cut short";
    return false;
  }
  // Parameters after "FRAME " are accepted and ignored, while a longer word such as "FRAMES" is
  // refused.
  if (line.compare(0, 5, "FRAME") != 0 || (line.size() > 5 && line[5] != ' ')) {
    *error = "YUV4MPEG2 frame header missing";
    return false;
  }
  const int width = header.width, height = header.height;
  const int chromaWidth = ChromaSide(width, header.subsampled);
  const int chromaHeight = ChromaSide(height, header.subsampled);
  const size_t lumaBytes = static_cast<size_t>(width) * height;
  const size_t chromaBytes = static_cast<size_t>(chromaWidth) * chromaHeight;
  // Luma, then Cb, then Cr. A 5x3 picture in 4:2:0 takes 15 + 6 + 6 = 27 bytes.
  std::vector<std::uint8_t> samples(lumaBytes + 2 * chromaBytes);
  if (ReadBytes(source, samples.data(), samples.size()) != samples.size()) {
    *error = "YUV4MPEG2 frame cut short";
    return false;
  }
  // The frame is changed only from here on, so a short read leaves the caller's previous picture
  // intact.
  frame->width = width;
  frame->height = height;
  frame->pixels.resize(lumaBytes);
  const std::uint8_t* luma = samples.data();
  const std::uint8_t* cb = luma + lumaBytes;
  const std::uint8_t* cr = cb + chromaBytes;
  const int shift = header.subsampled ? 1 : 0;
  for (int row = 0; row < height; ++row) {
    // Chroma is repeated, not interpolated: in 4:2:0, rows 2 and 3 both use chroma row 1, as
    // columns do below.
    const size_t chromaRow = static_cast<size_t>(row >> shift) * chromaWidth;
    YcPixel* destination = frame->pixels.data() + static_cast<size_t>(row) * width;
    for (int x = 0; x < width; ++x) {
      const size_t c = chromaRow + (x >> shift);
      destination[x] = YcFromLimitedYcbcr(luma[static_cast<size_t>(row) * width + x], cb[c], cr[c]);
    }
  }
  return true;
}

std::string FormatY4mHeader(const Y4mHeader& header, int width, int height) {
  std::string text = "YUV4MPEG2 W" + std::to_string(width) + " H" + std::to_string(height);
  for (const std::string& tag : header.otherTags) text += " " + tag;
  text += " " + header.colourTag + "\n";
  return text;
}

std::vector<std::uint8_t> EncodeY4mFrame(const HostImage& image, bool subsampled) {
  const int width = image.width, height = image.height;
  const int chromaWidth = ChromaSide(width, subsampled);
  const int chromaHeight = ChromaSide(height, subsampled);
  const size_t lumaBytes = static_cast<size_t>(width) * height;
  const size_t chromaBytes = static_cast<size_t>(chromaWidth) * chromaHeight;
  static constexpr char kFrameHeader[] = "FRAME\n";
  // The 6 leaves out the literal's terminating NUL, which would shift every sample by one byte.
  std::vector<std::uint8_t> out(kFrameHeader, kFrameHeader + 6);
  out.resize(6 + lumaBytes + 2 * chromaBytes);
  std::uint8_t* luma = out.data() + 6;
  std::uint8_t* cb = luma + lumaBytes;
  std::uint8_t* cr = cb + chromaBytes;
  for (size_t i = 0; i < lumaBytes; ++i) luma[i] = LimitedLumaFromY(image.pixels[i].y);
  const int step = subsampled ? 2 : 1;
  for (int cy = 0; cy < chromaHeight; ++cy) {
    for (int cx = 0; cx < chromaWidth; ++cx) {
      // The mean of the pixels a chroma sample covers; edge samples cover fewer.
      int sumCb = 0, sumCr = 0, count = 0;
      // The picture's edge cuts the block short: at width 5, cx 2 covers column 4 alone. As
      // ChromaSide rounds up, no block starts beyond the edge, so count is at least 1.
      for (int row = cy * step; row < cy * step + step && row < height; ++row) {
        for (int x = cx * step; x < cx * step + step && x < width; ++x) {
          const YcPixel& pixel = image.pixels[static_cast<size_t>(row) * width + x];
          sumCb += pixel.cb;
          sumCr += pixel.cr;
          ++count;
        }
      }
      const size_t c = static_cast<size_t>(cy) * chromaWidth + cx;
      // Rounds halves away from zero for both signs: a sum of 6 over 4 pixels gives 2 and -6 gives
      // -2. Adding count / 2 to a negative sum would give -1 and pull negative chroma towards
      // zero.
      cb[c] = LimitedChromaFromC(sumCb >= 0 ? (sumCb + count / 2) / count
                                            : -((-sumCb + count / 2) / count));
      cr[c] = LimitedChromaFromC(sumCr >= 0 ? (sumCr + count / 2) / count
                                            : -((-sumCr + count / 2) / count));
    }
  }
  return out;
}
