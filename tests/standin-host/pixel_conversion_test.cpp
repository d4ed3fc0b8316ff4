/*
 * Holds the host's colour conversions against the tracer's luma weights and the plug-in's own
 * ConvertYcToRgb, then checks limited-range bytes against worked values. Pixels go through
 * YcFromRgb or are made directly, are exported, and are compared with what RgbFromYc shows for the
 * same pixel. Exported values are packed with red in bits 16 to 23, green in 8 to 15 and blue in 0
 * to 7.
 */
#include "pixel_conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "read/threshold.h"
#include "trace/frame_export.h"

namespace {

// The tracer shares no code with the host, so this is where the two must
// agree on what a pixel's luma is.
TEST(PixelConversionTest, LumaWeighsLikeTheTracersThreshold) {
  // One unit of a single channel leaves just that channel's weight, in thousandths. Rounding is
  // needed because the floating-point product may fall slightly beside the whole number.
  EXPECT_EQ(Luma1000(1, 0, 0), std::lround(kLumaRed * 1000));
  EXPECT_EQ(Luma1000(0, 1, 0), std::lround(kLumaGreen * 1000));
  EXPECT_EQ(Luma1000(0, 0, 1), std::lround(kLumaBlue * 1000));
}

TEST(PixelConversionTest, GreysCarryNoChroma) {
  for (int g = 0; g < 256; ++g) {
    const YcPixel pixel = YcFromRgb(Rgb{static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(g),
                                        static_cast<std::uint8_t>(g)});
    EXPECT_EQ(pixel.cb, 0) << g;
    EXPECT_EQ(pixel.cr, 0) << g;
    EXPECT_EQ(RgbFromYc(pixel).g, g);
  }
}

// The host must show frames exactly as the plug-in exports them, and its RGB
// reading must be undone by that export, or the tracer sees other colours.
TEST(PixelConversionTest, ExportGivesBackEveryRgbTheHostReads) {
  std::vector<YcPixel> pixels;
  std::vector<Rgb> colours;
  // Red and green take 86 values each and blue all 256, which makes 86 * 86 * 256 colours. The
  // total is thus a multiple of the width 256, and the height comes out as exactly 7396 rows.
  for (int r = 0; r < 256; r += 3) {
    for (int g = 0; g < 256; g += 3) {
      for (int b = 0; b < 256; b += 1) {
        const Rgb rgb{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                      static_cast<std::uint8_t>(b)};
        colours.push_back(rgb);
        pixels.push_back(YcFromRgb(rgb));
      }
    }
  }
  std::vector<std::uint32_t> exported(pixels.size());
  const int width = 256;
  const int height = static_cast<int>(pixels.size()) / width;
  ConvertYcToRgb(pixels.data(), width, width, height, exported.data());
  int mismatches = 0;
  for (int row = 0; row < height; ++row) {
    for (int x = 0; x < width; ++x) {
      const Rgb& rgb = colours[row * width + x];
      // The export turns the rows upside down: source row 0 lands in row height - 1.
      const std::uint32_t value = exported[(height - 1 - row) * width + x];
      const std::uint32_t expected = rgb.r << 16 | rgb.g << 8 | rgb.b;
      // Mismatches are counted and checked once at the end, since a systematic error would
      // otherwise print a failure for each of nearly two million pixels.
      if (value != expected) ++mismatches;
      const Rgb shown = RgbFromYc(pixels[row * width + x]);
      if ((static_cast<std::uint32_t>(shown.r) << 16 | shown.g << 8 | shown.b) != value) {
        ++mismatches;
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(PixelConversionTest, HostShowsOutOfRangePixelsAsTheExportDoes) {
  std::vector<YcPixel> pixels;
  for (int y = -600; y <= 5000; y += 97) {
    for (int cb = -2600; cb <= 2600; cb += 173) {
      for (int cr = -2600; cr <= 2600; cr += 211) {
        pixels.push_back(YcPixel{static_cast<std::int16_t>(y), static_cast<std::int16_t>(cb),
                                 static_cast<std::int16_t>(cr)});
      }
    }
  }
  // The ends of the 16-bit range, where the sums inside the conversion grow largest.
  pixels.push_back(YcPixel{32767, -32768, 32767});
  std::vector<std::uint32_t> exported(pixels.size());
  const int count = static_cast<int>(pixels.size());
  // With a single row the upside-down order has no effect, so exported[i] belongs to pixels[i].
  ConvertYcToRgb(pixels.data(), count, count, 1, exported.data());
  for (int i = 0; i < count; ++i) {
    const Rgb shown = RgbFromYc(pixels[i]);
    ASSERT_EQ(static_cast<std::uint32_t>(shown.r) << 16 | shown.g << 8 | shown.b, exported[i])
        << pixels[i].y << " " << pixels[i].cb << " " << pixels[i].cr;
  }
}

TEST(PixelConversionTest, LimitedRangeEndsAndRoundTrips) {
  struct Case {
    int level, y, c;
  };
  // Luma maps 16..235 to 0..4096 and chroma maps 16..240 to -2048..2048. Level 128 as luma gives
  // 112 * 4096 / 219 = 2094.8, so 2095, and as chroma it is the centre, 0. Levels outside those
  // ranges are carried on, not clamped: 0 gives -299 and -2341.
  for (const Case& c : {Case{16, 0, -2048}, Case{235, 4096, 1957}, Case{128, 2095, 0},
                        Case{240, 4190, 2048}, Case{0, -299, -2341}}) {
    const YcPixel pixel =
        YcFromLimitedYcbcr(static_cast<std::uint8_t>(c.level), static_cast<std::uint8_t>(c.level),
                           static_cast<std::uint8_t>(c.level));
    EXPECT_EQ(pixel.y, c.y) << c.level;
    EXPECT_EQ(pixel.cb, c.c) << c.level;
    EXPECT_EQ(pixel.cr, c.c) << c.level;
  }
  // One byte level is about 18 units wide, so rounding to a whole unit can't move a value to a
  // neighbouring level.
  for (int level = 0; level < 256; ++level) {
    const auto byte = static_cast<std::uint8_t>(level);
    const YcPixel pixel = YcFromLimitedYcbcr(byte, byte, byte);
    EXPECT_EQ(LimitedLumaFromY(pixel.y), level);
    EXPECT_EQ(LimitedChromaFromC(pixel.cb), level);
  }
  // On the way back, values beyond what a byte can hold stop at 0 or 255.
  EXPECT_EQ(LimitedLumaFromY(-5000), 0);
  EXPECT_EQ(LimitedLumaFromY(9000), 255);
  EXPECT_EQ(LimitedChromaFromC(-9000), 0);
  EXPECT_EQ(LimitedChromaFromC(9000), 255);
}

}  // namespace
