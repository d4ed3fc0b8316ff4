/*
 * Turns still-picture bytes into a HostImage and back. DecodeImage picks the BMP or PNM reader by
 * the first two bytes, while EncodeImage is told its format, which ImageKindForPath takes from the
 * file name. Both readers check the header, the picture's size and the number of bytes present
 * before they resize the image, so a short file that claims a huge size is refused before memory
 * is taken, and a failed read leaves the image untouched. Pixels pass through RGB on the way in
 * and out, except in the raw dump, which writes the host's own values.
 */
#include "image_files.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "pixel_conversion.h"

namespace {

// The top byte is widened to unsigned before the shift, since as an int a value of 0x80 or more
// would reach the sign bit.
std::uint32_t ReadLe32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t ReadLe16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

void PutLe32(std::vector<std::uint8_t>* out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void PutLe16(std::vector<std::uint8_t>* out, std::uint16_t v) {
  out->push_back(static_cast<std::uint8_t>(v));
  out->push_back(static_cast<std::uint8_t>(v >> 8));
}

// Takes long long so that the product cannot overflow: the sides are bounded first, and only then
// multiplied.
bool SizeAllowed(long long width, long long height, std::string* error) {
  if (width < 1 || height < 1) {
    *error = "picture of " + std::to_string(width) + "x" + std::to_string(height) + " pixels";
    return false;
  }
  if (width > kMaxHostPictureSide || height > kMaxHostPictureSide ||
      width * height > kMaxHostPicturePixels) {
    *error = "picture of " + std::to_string(width) + "x" + std::to_string(height) +
             " pixels is too large";
    return false;
  }
  return true;
}

bool DecodeBmp(const std::vector<std::uint8_t>& bytes, HostImage* image, std::string* error) {
  if (bytes.size() < 54) {
    *error = "BMP header cut short";
    return false;
  }
  const std::uint8_t* p = bytes.data();
  const std::uint32_t dataOffset = ReadLe32(p + 10);
  const std::uint32_t infoSize = ReadLe32(p + 14);
  // Both sides are signed in the file. Widening them past 32 bits lets even the lowest height be
  // negated below without overflow; SizeAllowed then refuses it.
  const long long width = static_cast<std::int32_t>(ReadLe32(p + 18));
  const long long signedHeight = static_cast<std::int32_t>(ReadLe32(p + 22));
  const int bits = ReadLe16(p + 28);
  const std::uint32_t compression = ReadLe32(p + 30);
  // The 54-byte check above keeps the subtraction from wrapping. Bounding infoSize here also keeps
  // 14 + infoSize from wrapping further down.
  if (infoSize < 40 || infoSize > bytes.size() - 14) {
    *error = "BMP information header of " + std::to_string(infoSize) + " bytes";
    return false;
  }
  if (bits != 24 && bits != 32) {
    *error = "BMP of " + std::to_string(bits) + " bits per pixel (24 or 32 are read)";
    return false;
  }
  // Bit fields are accepted only when they spell the plain B, G, R order.
  bool plainMasks = compression == 0;
  if (compression == 3 && bits == 32 && bytes.size() >= 66) {
    plainMasks = ReadLe32(p + 54) == 0x00FF0000u && ReadLe32(p + 58) == 0x0000FF00u &&
                 ReadLe32(p + 62) == 0x000000FFu;
  }
  if (!plainMasks) {
    *error = "compressed BMP";
    return false;
  }
  // A negative height marks rows stored top first; otherwise the bottom row comes first in the
  // file.
  const bool topDown = signedHeight < 0;
  const long long height = topDown ? -signedHeight : signedHeight;
  if (!SizeAllowed(width, height, error)) return false;
  // Rows are padded to a multiple of four bytes: 5 pixels at 24 bits take 15 bytes, and (15 + 3) /
  // 4 * 4 gives 16.
  const long long rowBytes = (width * bits / 8 + 3) / 4 * 4;
  // The offset is held against the file size before the subtraction, which would otherwise wrap to
  // a huge count.
  if (dataOffset < 14 + infoSize || dataOffset > bytes.size() ||
      static_cast<long long>(bytes.size() - dataOffset) < rowBytes * height) {
    *error = "BMP pixel data cut short";
    return false;
  }
  image->width = static_cast<int>(width);
  image->height = static_cast<int>(height);
  image->pixels.resize(static_cast<size_t>(width * height));
  const int step = bits / 8;
  for (long long row = 0; row < height; ++row) {
    const long long fileRow = topDown ? row : height - 1 - row;
    const std::uint8_t* source = p + dataOffset + fileRow * rowBytes;
    YcPixel* destination = image->pixels.data() + row * width;
    for (long long x = 0; x < width; ++x, source += step) {
      // The file holds blue, green, red; the fourth byte of a 32-bit pixel is skipped by `step`.
      destination[x] = YcFromRgb(Rgb{source[2], source[1], source[0]});
    }
  }
  return true;
}

// Reads one header number, skipping white space and comments.
bool PnmNumber(const std::vector<std::uint8_t>& bytes, size_t* at, long long* value) {
  while (*at < bytes.size()) {
    const int c = bytes[*at];
    // Stops at the newline, which the white-space branch then takes.
    if (c == '#') {
      while (*at < bytes.size() && bytes[*at] != '\n') ++*at;
    } else if (std::isspace(c)) {
      ++*at;
    } else {
      break;
    }
  }
  // On success `at` is left just past the last digit, and DecodePnm relies on that to find the
  // raster. `value` is set only once a digit has been found.
  if (*at >= bytes.size() || !std::isdigit(bytes[*at])) return false;
  *value = 0;
  while (*at < bytes.size() && std::isdigit(bytes[*at])) {
    *value = *value * 10 + (bytes[*at] - '0');
    // Stops long digit runs well before the value could overflow.
    if (*value > 1000000000) return false;
    ++*at;
  }
  return true;
}

bool DecodePnm(const std::vector<std::uint8_t>& bytes, HostImage* image, std::string* error) {
  // The second byte exists because DecodeImage has already run LooksLikePnm.
  const bool colour = bytes[1] == '6';
  size_t at = 2;
  long long width = 0, height = 0, maxValue = 0;
  if (!PnmNumber(bytes, &at, &width) || !PnmNumber(bytes, &at, &height) ||
      !PnmNumber(bytes, &at, &maxValue) || at >= bytes.size() || !std::isspace(bytes[at])) {
    *error = "PNM header unreadable";
    return false;
  }
  // Exactly one byte is skipped, as the raster's own first byte may look like white space.
  ++at;  // the single white-space byte before the raster
  if (maxValue < 1 || maxValue > 65535) {
    *error = "PNM maximum value " + std::to_string(maxValue);
    return false;
  }
  if (!SizeAllowed(width, height, error)) return false;
  const int sampleBytes = maxValue > 255 ? 2 : 1;
  const int channels = colour ? 3 : 1;
  const long long needed = width * height * channels * sampleBytes;
  if (static_cast<long long>(bytes.size() - at) < needed) {
    *error = "PNM raster cut short";
    return false;
  }
  image->width = static_cast<int>(width);
  image->height = static_cast<int>(height);
  image->pixels.resize(static_cast<size_t>(width * height));
  const std::uint8_t* source = bytes.data() + at;
  // Takes the next sample, high byte first when there are two, and scales it to 0..255 with
  // rounding. With a maximum of 1023, a sample of 512 gives (130560 + 511) / 1023 = 128. Samples
  // above the maximum are cut to it, so the result fits a byte.
  auto sample = [&]() {
    long long v = sampleBytes == 2 ? (source[0] << 8) | source[1] : source[0];
    source += sampleBytes;
    v = std::min(v, maxValue);
    return static_cast<std::uint8_t>((v * 255 + maxValue / 2) / maxValue);
  };
  for (YcPixel& pixel : image->pixels) {
    if (colour) {
      // The declarators run in order, so the three calls take the samples as red, green, blue.
      const std::uint8_t r = sample(), g = sample(), b = sample();
      pixel = YcFromRgb(Rgb{r, g, b});
    } else {
      const std::uint8_t level = sample();
      pixel = YcFromRgb(Rgb{level, level, level});
    }
  }
  return true;
}

std::string Lowered(std::string text) {
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // plain char can hold.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool EndsWith(const std::string& text, const char* tail) {
  const size_t n = std::strlen(tail);
  return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

}  // namespace

bool LooksLikeBmp(const std::vector<std::uint8_t>& bytes) {
  return bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M';
}

bool LooksLikePnm(const std::vector<std::uint8_t>& bytes) {
  return bytes.size() >= 2 && bytes[0] == 'P' && (bytes[1] == '5' || bytes[1] == '6');
}

bool DecodeImage(const std::vector<std::uint8_t>& bytes, HostImage* image, std::string* error) {
  if (LooksLikeBmp(bytes)) return DecodeBmp(bytes, image, error);
  if (LooksLikePnm(bytes)) return DecodePnm(bytes, image, error);
  *error = "not a BMP, PNM or YUV4MPEG2 file";
  return false;
}

ImageKind ImageKindForPath(const std::string& path) {
  const std::string name = Lowered(path);
  if (EndsWith(name, ".bmp")) return ImageKind::kBmp;
  if (EndsWith(name, ".pgm")) return ImageKind::kPgm;
  if (EndsWith(name, ".ppm") || EndsWith(name, ".pnm")) return ImageKind::kPpm;
  if (EndsWith(name, ".yc")) return ImageKind::kRawYc;
  return ImageKind::kUnknown;
}

// Expects image.pixels to hold width * height entries. An unknown kind gives an empty vector, so
// callers rule it out beforehand.
std::vector<std::uint8_t> EncodeImage(const HostImage& image, ImageKind kind) {
  std::vector<std::uint8_t> out;
  const size_t count = static_cast<size_t>(image.width) * image.height;
  if (kind == ImageKind::kBmp) {
    // Padded as in DecodeBmp: 5 pixels need 15 bytes and get 16.
    const std::uint32_t rowBytes = (static_cast<std::uint32_t>(image.width) * 3 + 3) / 4 * 4;
    const std::uint32_t dataBytes = rowBytes * image.height;
    out.reserve(54 + dataBytes);
    out.push_back('B');
    out.push_back('M');
    PutLe32(&out, 54 + dataBytes);
    PutLe32(&out, 0);
    PutLe32(&out, 54);
    PutLe32(&out, 40);
    PutLe32(&out, image.width);
    PutLe32(&out, image.height);
    PutLe16(&out, 1);
    PutLe16(&out, 24);
    PutLe32(&out, 0);
    PutLe32(&out, dataBytes);
    // Resolution and palette fields, left at zero; they complete the 54 header bytes promised
    // above.
    for (int i = 0; i < 4; ++i) PutLe32(&out, 0);
    // The height was written as positive, so the bottom row must come first.
    for (int row = image.height - 1; row >= 0; --row) {
      const YcPixel* source = image.pixels.data() + static_cast<size_t>(row) * image.width;
      for (int x = 0; x < image.width; ++x) {
        const Rgb rgb = RgbFromYc(source[x]);
        out.push_back(rgb.b);
        out.push_back(rgb.g);
        out.push_back(rgb.r);
      }
      for (std::uint32_t pad = image.width * 3; pad < rowBytes; ++pad) out.push_back(0);
    }
  } else if (kind == ImageKind::kPgm || kind == ImageKind::kPpm) {
    const bool grey = kind == ImageKind::kPgm;
    const std::string header = std::string(grey ? "P5\n" : "P6\n") + std::to_string(image.width) +
                               " " + std::to_string(image.height) + "\n255\n";
    out.assign(header.begin(), header.end());
    out.reserve(header.size() + count * (grey ? 1 : 3));
    for (const YcPixel& pixel : image.pixels) {
      // A grey picture shows the luma alone, as the export would with no chroma.
      const Rgb rgb = RgbFromYc(grey ? YcPixel{pixel.y, 0, 0} : pixel);
      out.push_back(rgb.r);
      if (!grey) {
        out.push_back(rgb.g);
        out.push_back(rgb.b);
      }
    }
  } else if (kind == ImageKind::kRawYc) {
    const std::string header =
        "YC16 " + std::to_string(image.width) + " " + std::to_string(image.height) + "\n";
    out.assign(header.begin(), header.end());
    for (const YcPixel& pixel : image.pixels) {
      for (std::int16_t v : {pixel.y, pixel.cb, pixel.cr}) {
        // Low byte first, in two's complement: -2 is written as FE FF.
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8));
      }
    }
  }
  return out;
}
