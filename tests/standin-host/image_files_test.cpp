/*
 * Checks how the host reads and writes pictures, using files built as byte arrays in memory. Bmp
 * and Text make the input, DecodeImage turns it into an image of YcPixel values, and Shown
 * converts single pixels back to RGB for comparison. Refused input must make DecodeImage return
 * false with an error text that names the cause. The last test goes the other way, through
 * EncodeImage, and decodes one result again.
 */
#include "image_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pixel_conversion.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Lowest byte first, as BMP stores its numbers: 54 becomes 36 00 00 00 in hexadecimal.
void Put32(Bytes* out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A BMP with the given header fields and `raster` after a 54-byte header.
Bytes Bmp(int width, int height, int bits, std::uint32_t compression, const Bytes& raster) {
  Bytes out{'B', 'M'};
  // The size follows the raster actually given, not width and height, so a test can pass a raster
  // that is too short for its header.
  Put32(&out, 54 + static_cast<std::uint32_t>(raster.size()));
  Put32(&out, 0);
  Put32(&out, 54);
  Put32(&out, 40);
  Put32(&out, static_cast<std::uint32_t>(width));
  // A negative height wraps in the cast and is stored in two's complement: -2 becomes FE FF FF FF,
  // which marks rows stored from the top down.
  Put32(&out, static_cast<std::uint32_t>(height));
  out.push_back(1);
  out.push_back(0);
  out.push_back(static_cast<std::uint8_t>(bits));
  out.push_back(0);
  Put32(&out, compression);
  // The last 20 bytes of the 40-byte info header, all left at zero.
  for (int i = 0; i < 5; ++i) Put32(&out, 0);
  out.insert(out.end(), raster.begin(), raster.end());
  return out;
}

// A literal passed here ends at its first zero byte, so samples of value 0 have to be appended one
// by one.
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Rows are packed without padding and y counts from the top. There is no range check, so x and y
// must lie inside the image.
Rgb Shown(const HostImage& image, int x, int y) {
  return RgbFromYc(image.pixels[y * image.width + x]);
}

TEST(ImageFilesTest, ReadsBmpRowsWithPaddingInEitherOrder) {
  // 3x2, 24-bit: rows of 9 bytes padded to 12; bottom row first.
  const Bytes raster = {1,  2,  3,  4,  5,  6,  7,  8,  9,  0, 0, 0,  // bottom
                        10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 0, 0};
  HostImage image;
  std::string error;
  ASSERT_TRUE(DecodeImage(Bmp(3, 2, 24, 0, raster), &image, &error)) << error;
  ASSERT_EQ(image.width, 3);
  ASSERT_EQ(image.height, 2);
  // The second stored row is the top one, and each pixel is stored as blue, green, red. Hence 10
  // is the blue of the top left pixel and 18 the red of the top right one.
  EXPECT_EQ(Shown(image, 0, 0).b, 10);
  EXPECT_EQ(Shown(image, 2, 0).r, 18);
  EXPECT_EQ(Shown(image, 1, 1).g, 5);
  // The same picture stored top-down in 32 bits.
  const Bytes raster32 = {10, 11, 12, 0, 13, 14, 15, 0, 16, 17, 18, 0,
                          1,  2,  3,  0, 4,  5,  6,  0, 7,  8,  9,  0};
  HostImage topDown;
  ASSERT_TRUE(DecodeImage(Bmp(3, -2, 32, 0, raster32), &topDown, &error)) << error;
  EXPECT_EQ(std::memcmp(topDown.pixels.data(), image.pixels.data(), 6 * sizeof(YcPixel)), 0);
}

TEST(ImageFilesTest, ReadsPnmWithCommentsAndOtherMaximums) {
  struct Case {
    const char* name;
    Bytes file;
    int width, height;
    Rgb first, last;
  };
  // Samples above a maximum of 255 take two bytes, high byte first. Scaled to 8 bits, FFFF gives
  // 255, 8000 gives 128 and 0101 gives 1.
  Bytes wide = Text("P6\n2 1\n65535\n");
  for (std::uint8_t v : {0xFF, 0xFF, 0x80, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0x01, 0x01}) {
    wide.push_back(v);
  }
  // With a maximum of 15, a sample of 7 becomes 7 * 255 / 15 = 119. A sample of 5 over a maximum
  // of 1 is held at 1 and so shows as 255.
  const Case cases[] = {
      {"comments",
       Text("P5 # one\n# two\n2 # three\n2 255\n\x01\x02\x03\x04"),
       2,
       2,
       {1, 1, 1},
       {4, 4, 4}},
      {"small maximum scaled",
       Text("P5\n2 1\n15\n\x0f\x07"),
       2,
       1,
       {255, 255, 255},
       {119, 119, 119}},
      {"sixteen-bit samples", wide, 2, 1, {255, 128, 0}, {0, 0, 1}},
      {"values above the maximum held",
       Text("P5\n1 1\n1\n\x05"),
       1,
       1,
       {255, 255, 255},
       {255, 255, 255}},
  };
  for (const Case& c : cases) {
    HostImage image;
    std::string error;
    ASSERT_TRUE(DecodeImage(c.file, &image, &error)) << c.name << ": " << error;
    EXPECT_EQ(image.width, c.width) << c.name;
    EXPECT_EQ(image.height, c.height) << c.name;
    const Rgb first = Shown(image, 0, 0);
    const Rgb last = Shown(image, c.width - 1, c.height - 1);
    EXPECT_EQ((std::vector<int>{first.r, first.g, first.b, last.r, last.g, last.b}),
              (std::vector<int>{c.first.r, c.first.g, c.first.b, c.last.r, c.last.g, c.last.b}))
        << c.name;
  }
}

TEST(ImageFilesTest, RefusesMalformedPictures) {
  struct Case {
    const char* name;
    Bytes file;
    const char* says;
  };
  // One 24-bit pixel padded to a row of 4 bytes: a whole raster for a 1 by 1 picture, but too
  // short for 2 by 2, which needs 16.
  const Bytes pixel = {1, 2, 3, 0};
  // The oversized pictures also come with only these 4 bytes, yet must be reported as too large.
  // The size is therefore judged before the raster's length.
  const Case cases[] = {
      {"bmp header cut short", Bytes{'B', 'M', 0, 0}, "header cut short"},
      {"bmp of 8 bits", Bmp(1, 1, 8, 0, pixel), "8 bits"},
      {"bmp compressed", Bmp(1, 1, 24, 1, pixel), "compressed"},
      {"bmp of width 0", Bmp(0, 1, 24, 0, pixel), "0x1"},
      {"bmp too large", Bmp(40000, 1, 24, 0, pixel), "too large"},
      {"bmp of many pixels", Bmp(30000, 30000, 24, 0, pixel), "too large"},
      {"bmp raster cut short", Bmp(2, 2, 24, 0, pixel), "cut short"},
      {"pnm without a size", Text("P5\n\n"), "header"},
      {"pnm of maximum 0", Text("P5 1 1 0\n\x01"), "maximum value 0"},
      {"pnm of maximum 70000", Text("P5 1 1 70000\n\x01"), "maximum value 70000"},
      {"pnm raster cut short", Text("P6 2 1 255\n\x01\x02\x03"), "cut short"},
      {"pnm of height 0", Text("P5 1 0 255\n"), "1x0"},
      {"pnm number too long", Text("P5 99999999999 1 255\n"), "header"},
      {"something else", Text("GIF89a"), "not a BMP"},
  };
  for (const Case& c : cases) {
    HostImage image;
    std::string error;
    EXPECT_FALSE(DecodeImage(c.file, &image, &error)) << c.name;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
  }
}

TEST(ImageFilesTest, WritesEachKindByExtension) {
  HostImage image{3, 1, {YcFromRgb({255, 0, 0}), YcFromRgb({0, 255, 0}), YcPixel{4096, 300, -300}}};
  // Case does not matter, and only the extension of the file name counts, not a dot in a
  // directory's name.
  EXPECT_EQ(ImageKindForPath("a.BMP"), ImageKind::kBmp);
  EXPECT_EQ(ImageKindForPath("dir.pgm/a.pnm"), ImageKind::kPpm);
  EXPECT_EQ(ImageKindForPath("a.yc"), ImageKind::kRawYc);
  EXPECT_EQ(ImageKindForPath("a.png"), ImageKind::kUnknown);

  const Bytes bmp = EncodeImage(image, ImageKind::kBmp);
  ASSERT_EQ(bmp.size(), 54u + 12u);  // one row of 9 bytes padded to 12
  // Red and then green, each stored as blue, green, red.
  EXPECT_EQ((Bytes(bmp.begin() + 54, bmp.begin() + 60)), (Bytes{0, 0, 255, 0, 255, 0}));
  HostImage back;
  std::string error;
  ASSERT_TRUE(DecodeImage(bmp, &back, &error)) << error;
  EXPECT_EQ(Shown(back, 2, 0).r, Shown(image, 2, 0).r);

  // Grey output shows the luma alone.
  const Bytes pgm = EncodeImage(image, ImageKind::kPgm);
  const std::string header = "P5\n3 1\n255\n";
  ASSERT_EQ(pgm.size(), header.size() + 3);
  // The last pixel has luma 4096 and strong chroma, and still comes out as plain white.
  EXPECT_EQ(pgm.back(), 255);

  // Raw output is a text header followed by signed 16-bit values, low byte first: -2 is FE FF and
  // 258 is 02 01.
  const Bytes raw = EncodeImage(HostImage{1, 1, {YcPixel{-2, 258, 0}}}, ImageKind::kRawYc);
  EXPECT_EQ(raw,
            (Bytes{'Y', 'C', '1', '6', ' ', '1', ' ', '1', '\n', 0xFE, 0xFF, 0x02, 0x01, 0, 0}));
}

}  // namespace
