/*
 * Checks the conversion of YcPixel rows to 32-bit RGB values and the bitmap file that
 * WriteTracerInput makes of them. Conversion tests call ConvertYcToRgbWith for each row loop the
 * processor runs and compare with a fixed table or with RuleValue, a plain restatement of the
 * arithmetic. File tests mostly build a picture from the same table, write it into a scratch
 * directory and compare the bytes read back. TableImage and TableValue must keep the same index
 * rule, since the second predicts what the first should become.
 */
#include "trace/frame_export.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "../platform/scratch.h"
#include "trace/tracer_contract.h"

namespace {

namespace fs = std::filesystem;

class FrameExportTest : public ::testing::Test {
 protected:
  // Built before the test body and destroyed after it, so the fixed file name lands in a directory
  // that belongs to one test.
  ScratchDirectory scratch_;
};

std::vector<unsigned char> ReadWholeFile(const char* name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t Le32(const std::vector<unsigned char>& bytes, std::size_t at) {
  // The top byte is widened before its shift: as an int, a value of 0x80 or more would reach the
  // sign bit.
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// One input with its expected channels; fileBytes is the same colour as stored in the file, blue
// first and a zero byte last.
struct ConversionCase {
  std::int16_t y, cb, cr;
  int r, g, b;
  unsigned char fileBytes[4];
};

// Several rows sit on the rule's edges. Luma 4 gives 1020 + 3072 = 4092, which shifts to 0, while
// luma 5 gives 4347 and so 1. At luma 2045 a cr of -1 lowers red by 1024, from 524547 to 523523,
// hence 127 instead of 128.
const ConversionCase kConversions[] = {
    {4096, 0, 0, 255, 255, 255, {0xFF, 0xFF, 0xFF, 0x00}},
    {0, 0, 0, 0, 0, 0, {0x00, 0x00, 0x00, 0x00}},
    {2048, 0, 0, 128, 128, 128, {0x80, 0x80, 0x80, 0x00}},
    {4, 0, 0, 0, 0, 0, {0x00, 0x00, 0x00, 0x00}},
    {5, 0, 0, 1, 1, 1, {0x01, 0x01, 0x01, 0x00}},
    {1225, -691, 2048, 255, 0, 0, {0x00, 0x00, 0xFF, 0x00}},
    {2404, -1357, -1715, 0, 255, 0, {0x00, 0xFF, 0x00, 0x00}},
    {467, 2048, -333, 0, 0, 255, {0xFF, 0x00, 0x00, 0x00}},
    {4096, 2048, 2048, 255, 120, 255, {0xFF, 0x78, 0xFF, 0x00}},
    {-300, 0, 0, 0, 0, 0, {0x00, 0x00, 0x00, 0x00}},
    {5000, 0, 0, 255, 255, 255, {0xFF, 0xFF, 0xFF, 0x00}},
    {2045, 0, -1, 127, 128, 128, {0x80, 0x80, 0x7F, 0x00}},
    {2045, 0, 1, 128, 127, 128, {0x80, 0x7F, 0x80, 0x00}},
    {2048, 100, -100, 119, 130, 139, {0x8B, 0x82, 0x77, 0x00}},
    {32767, -32768, 32767, 255, 255, 0, {0x00, 0xFF, 0xFF, 0x00}},
};
constexpr int kConversionCount = static_cast<int>(std::size(kConversions));

YcPixel PixelOf(const ConversionCase& c) { return {c.y, c.cb, c.cr}; }

// Every row loop that this processor runs; each must give the same values.
std::vector<RgbRowLoop> RunnableLoops() {
  std::vector<RgbRowLoop> loops;
  for (RgbRowLoop loop : {RgbRowLoop::kPortable, RgbRowLoop::kSse2, RgbRowLoop::kAvx2}) {
    if (RgbRowLoopRuns(loop)) loops.push_back(loop);
  }
  return loops;
}

TEST(ConvertYcToRgb, ConvertsEveryTableRow) {
  // Three rounds of the table in one row reach the vector loops and their tails.
  std::vector<YcPixel> row;
  for (int round = 0; round < 3; ++round) {
    // 45 pixels, a multiple of neither 4 nor 8; a table row comes up at k, k + 15 and k + 30 and
    // so at different places in a vector.
    for (const ConversionCase& c : kConversions) row.push_back(PixelOf(c));
  }
  for (RgbRowLoop loop : RunnableLoops()) {
    // The filler has a nonzero top byte, so a value left unwritten fails the first check below.
    std::vector<std::uint32_t> values(row.size(), 0xDEADBEEF);
    ConvertYcToRgbWith(loop, row.data(), static_cast<int>(row.size()), static_cast<int>(row.size()),
                       1, values.data());
    for (std::size_t k = 0; k < row.size(); ++k) {
      const ConversionCase& c = kConversions[k % kConversionCount];
      SCOPED_TRACE(testing::Message() << "loop " << static_cast<int>(loop) << " y=" << c.y
                                      << " cb=" << c.cb << " cr=" << c.cr << " at " << k);
      EXPECT_EQ(values[k] >> 24, 0u);
      EXPECT_EQ(static_cast<int>(values[k] >> 16 & 0xFF), c.r);
      EXPECT_EQ(static_cast<int>(values[k] >> 8 & 0xFF), c.g);
      EXPECT_EQ(static_cast<int>(values[k] & 0xFF), c.b);
    }
  }
}

// The channel rule as stated: each chroma term cut on its own to a multiple
// of 1024 (an arithmetic shift by 6 and the low 10 bits cleared), 3072 added,
// then a shift by 12 and a clamp.
std::uint32_t RuleValue(int y, int cb, int cr) {
  // The shift rounds down, so small negative products still count: 22881 * -1 gives -358 and then
  // -1024, while 22881 * 1 gives 357 and then 0.
  const auto term = [](int k, int c) { return ((k * c) >> 6) & ~1023; };
  const auto channel = [](int sum) { return std::clamp(sum >> 12, 0, 255); };
  const int luma = 255 * y;
  const int r = channel(luma + term(22881, cr) + 3072);
  const int g = channel(luma + term(-5616, cb) + term(-11655, cr) + 3072);
  const int b = channel(luma + term(28919, cb) + 3072);
  return static_cast<std::uint32_t>(r << 16 | g << 8 | b);
}

TEST(ConvertYcToRgb, FollowsTheChannelRuleOverTheWholeRange) {
  // Both ends of the 16-bit range, the nominal ranges' edges and their
  // neighbours, and a coarse sweep in between.
  std::vector<int> values = {-32768, -32767, -2049, -2048, -2047, -1,   0,     1,
                             2047,   2048,   2049,  4095,  4096,  4097, 32766, 32767};
  // Adds 198 values to the 16 above; the three nested loops make 214 * 214 * 214 pixels, about 9.8
  // million, in one row.
  for (int v = -32768; v < 32768; v += 331) values.push_back(v);
  std::vector<YcPixel> row;
  for (int y : values) {
    for (int cb : values) {
      for (int cr : values) {
        row.push_back({static_cast<std::int16_t>(y), static_cast<std::int16_t>(cb),
                       static_cast<std::int16_t>(cr)});
      }
    }
  }
  const int width = static_cast<int>(row.size());
  for (RgbRowLoop loop : RunnableLoops()) {
    SCOPED_TRACE(testing::Message() << "loop " << static_cast<int>(loop));
    std::vector<std::uint32_t> out(row.size());
    ConvertYcToRgbWith(loop, row.data(), width, width, 1, out.data());
    int mismatches = 0;
    for (std::size_t k = 0; k < row.size(); ++k) {
      const YcPixel& p = row[k];
      // Counts each mismatch but reports the first five, so a broken loop does not flood the log.
      if (out[k] != RuleValue(p.y, p.cb, p.cr) && ++mismatches <= 5) {
        ADD_FAILURE() << "y=" << p.y << " cb=" << p.cb << " cr=" << p.cr << " gave " << std::hex
                      << out[k] << " not " << RuleValue(p.y, p.cb, p.cr);
      }
    }
    EXPECT_EQ(mismatches, 0);
  }
}

// Pixel (r, x) of a picture built from the table is row (r * width + x) mod
// the table's length, so every expected value comes from the table alone.
std::vector<YcPixel> TableImage(int width, int height, int stride) {
  // Negative sizes count as zero and give an empty image. The filler converts to red 0, green 2,
  // blue 8, a colour not in the table, so padding read as picture shows.
  std::vector<YcPixel> image(
      static_cast<std::size_t>(height > 0 ? height : 0) * (stride > 0 ? stride : 0),
      YcPixel{-1, 77, -77});
  for (int r = 0; r < height; ++r) {
    for (int x = 0; x < width; ++x) {
      image[r * stride + x] = PixelOf(kConversions[(r * width + x) % kConversionCount]);
    }
  }
  return image;
}

std::uint32_t TableValue(int r, int x, int width) {
  // Same index as in TableImage: at width 3, row 1 starts with table row 3.
  const ConversionCase& c = kConversions[(r * width + x) % kConversionCount];
  return static_cast<std::uint32_t>(c.r << 16 | c.g << 8 | c.b);
}

TEST(ConvertYcToRgb, LaysRowsBottomUpAndWritesOnlyTheRectangle) {
  struct Case {
    int width, height, stride;
  } cases[] = {{3, 2, 5}, {1, 4, 1}, {17, 3, 17}, {40, 3, 57}, {16, 2, 16},
               {0, 3, 4}, {4, 0, 4}, {4, -2, 4},  {-3, 2, 4}};
  constexpr std::uint32_t kUntouched = 0xA5A5A5A5;
  for (RgbRowLoop loop : RunnableLoops()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "loop " << static_cast<int>(loop) << ", " << c.width << "x"
                                      << c.height << " stride " << c.stride);
      // The last row ends where the image ends, so a read past it shows.
      std::vector<YcPixel> image = TableImage(c.width, c.height, c.stride);
      // For 3x2 with stride 5 this cuts 10 pixels to 8: a full stride, then the three of the last
      // row.
      if (c.height > 0 && c.width > 0) image.resize((c.height - 1) * c.stride + c.width);
      const int count = c.width > 0 && c.height > 0 ? c.width * c.height : 0;
      // Eight more values than the picture needs, to catch writing past its end; empty and
      // negative sizes must leave the whole buffer alone.
      std::vector<std::uint32_t> out(count + 8, kUntouched);
      ConvertYcToRgbWith(loop, image.data(), c.stride, c.width, c.height, out.data());
      for (int k = 0; k < count; ++k) {
        // Output runs from the bottom: at 3x2, values 0 to 2 come from source row 1 and 3 to 5
        // from row 0. With an empty picture count is 0, so there is no division by zero.
        const int sourceRow = c.height - 1 - k / c.width;
        EXPECT_EQ(out[k], TableValue(sourceRow, k % c.width, c.width)) << "value " << k;
      }
      for (int k = count; k < count + 8; ++k) EXPECT_EQ(out[k], kUntouched) << "value " << k;
    }
  }
}

TEST_F(FrameExportTest, WritesTheExactHeaderAndBottomUpRows) {
  // Odd width, and a source stride wider than the picture.
  const std::vector<YcPixel> image = TableImage(3, 2, 4);
  ASSERT_EQ(WriteTracerInput(image.data(), 3, 2, 4), 1);

  // The size field is 0x4E = 78: 54 header bytes and 3 * 2 * 4 for pixels. A positive height means
  // rows run bottom-up.
  const std::vector<unsigned char> expectedHeader = {
      0x42, 0x4D, 0x4E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x36, 0x00, 0x00, 0x00,
      0x28, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00,
      0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  std::vector<unsigned char> expected = expectedHeader;
  for (int k : {3, 4, 5, 0, 1, 2}) {  // bottom row first, rows 12 bytes apart
    const unsigned char* bytes = kConversions[k].fileBytes;
    expected.insert(expected.end(), bytes, bytes + 4);
  }
  EXPECT_EQ(ReadWholeFile(kTracerInputFile), expected);
}

TEST_F(FrameExportTest, StoresEveryTableRowAsItsFileBytes) {
  const std::vector<YcPixel> image = TableImage(kConversionCount, 1, kConversionCount);
  ASSERT_EQ(WriteTracerInput(image.data(), kConversionCount, 1, kConversionCount), 1);
  const std::vector<unsigned char> file = ReadWholeFile(kTracerInputFile);
  ASSERT_EQ(file.size(), 54u + 4 * kConversionCount);
  for (int k = 0; k < kConversionCount; ++k) {
    SCOPED_TRACE(testing::Message() << "table row " << k);
    const std::vector<unsigned char> got(file.begin() + 54 + 4 * k, file.begin() + 58 + 4 * k);
    EXPECT_EQ(got,
              std::vector<unsigned char>(kConversions[k].fileBytes, kConversions[k].fileBytes + 4));
  }
}

TEST_F(FrameExportTest, SizesFieldsAndPixelsFollowThePicture) {
  // The last two are larger than the buffer the rows pass through: a short
  // last part, and rows longer than the buffer.
  struct Case {
    int width, height, maxWidth;
  } cases[] = {{320, 2, 640}, {0, 5, 8}, {5, 0, 8},         {0, 0, 1},
               {1, 1, 1},     {7, 5, 7}, {1000, 300, 1200}, {140000, 2, 140001}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " in rows of " << c.maxWidth);
    const std::vector<YcPixel> image = TableImage(c.width, c.height, c.maxWidth);
    ASSERT_EQ(WriteTracerInput(image.data(), c.width, c.height, c.maxWidth), 1);
    const std::vector<unsigned char> file = ReadWholeFile(kTracerInputFile);
    const std::uint32_t pixelBytes = 4u * c.width * c.height;
    // A picture without pixels still gives a file, of just the 54 header bytes.
    ASSERT_EQ(file.size(), 54u + pixelBytes);
    EXPECT_EQ(Le32(file, 2), 54u + pixelBytes);
    EXPECT_EQ(Le32(file, 18), static_cast<std::uint32_t>(c.width));
    EXPECT_EQ(Le32(file, 22), static_cast<std::uint32_t>(c.height));
    // The bitmap's image size field stays 0 even when there are pixels.
    EXPECT_EQ(Le32(file, 34), 0u);
    for (int k = 0; k < c.width * c.height; ++k) {
      const int sourceRow = c.height - 1 - k / c.width;
      ASSERT_EQ(Le32(file, 54 + 4 * k), TableValue(sourceRow, k % c.width, c.width))
          << "pixel " << k;
    }
  }
}

TEST_F(FrameExportTest, ReplacesALongerFileOfTheSameName) {
  {
    // The inner block closes the stream, so its 10000 bytes are written out before the export
    // opens the file.
    std::ofstream old(kTracerInputFile, std::ios::binary);
    old << std::string(10000, 'x');
  }
  const YcPixel white{4096, 0, 0};
  ASSERT_EQ(WriteTracerInput(&white, 1, 1, 1), 1);
  const std::vector<unsigned char> file = ReadWholeFile(kTracerInputFile);
  ASSERT_EQ(file.size(), 58u);
  EXPECT_EQ(Le32(file, 54), 0x00FFFFFFu);
}

TEST_F(FrameExportTest, FailsWhenTheFileCannotBeCreated) {
  // A directory of that name stops the file from being created, even for a user whom permissions
  // would not stop.
  fs::create_directory(kTracerInputFile);
  const YcPixel grey{2048, 0, 0};
  EXPECT_EQ(WriteTracerInput(&grey, 1, 1, 1), 0);
  EXPECT_TRUE(fs::is_directory(kTracerInputFile));
}

TEST_F(FrameExportTest, RefusesSizesWithoutA32BitByteCount) {
  // Negative sizes need a check of their own, as -2 * -2 is positive. 65536 * 16384 * 4 is exactly
  // 2^32; 1 * 1073741823 * 4 still fits, but not with the 54 header bytes; 46341 * 46341 already
  // overflows an int.
  struct Case {
    int width, height;
  } cases[] = {{-1, 1},
               {1, -1},
               {-2, -2},
               {65536, 16384},
               {1, 1073741823},
               {46341, 46341},
               {2147483647, 2147483647}};
  const YcPixel onePixel{2048, 0, 0};  // never read: the size is refused first
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    EXPECT_NE(WriteTracerInput(&onePixel, c.width, c.height, c.width), 1);
    EXPECT_FALSE(fs::exists(kTracerInputFile));
  }
}

// A full disk shows either in a write (a picture larger than the stream's
// buffer) or only in the flush at close (a small one).
TEST_F(FrameExportTest, FailsWhenTheDiskIsFull) {
#if defined(_WIN32)
  GTEST_SKIP() << "no full device to link the file to under Windows";
#endif
  struct Case {
    int width, height;
  } cases[] = {{1, 1}, {0, 0}, {1024, 1024}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    fs::remove(kTracerInputFile);
    fs::create_symlink("/dev/full", kTracerInputFile);
    // One spare pixel keeps data() a real pointer for the 0x0 picture.
    const std::vector<YcPixel> image(static_cast<std::size_t>(c.width) * c.height + 1,
                                     YcPixel{1000, 0, 0});
    EXPECT_NE(WriteTracerInput(image.data(), c.width, c.height, c.width), 1);
  }
}

}  // namespace
