/*
 * Checks how ReadTracerOutput turns the greymap in kTracerOutputFile into pixels of the host's
 * spare image. A test fills the spare image and the request with marker values, writes the file,
 * reads it, then compares the return value, the size in the request and the pixels. A result of 1
 * means the picture was taken in and its size, cropped to the buffers, stored in the request. A
 * result of 0 must leave that size and the spare image as they were.
 */
#include "trace/trace_import.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "../platform/scratch.h"
#include "trace/tracer_contract.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps Windows from turning line feeds into CR LF, which would shift the raster.
// Truncation drops what a longer file of an earlier case left behind. The stream closes on return,
// so the bytes are on file before the next Read().
void WriteOutputFile(const std::string& bytes) {
  std::ofstream out(kTracerOutputFile, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// No grey level can produce this pixel: the reader stores luma in multiples of 16 and zero chroma,
// while here the luma is -7 and both chroma values are nonzero.
constexpr YcPixel kUntouched{-7, 8, -9};
constexpr int kUntouchedWidth = -5;
constexpr int kUntouchedHeight = -6;

bool operator==(const YcPixel& a, const YcPixel& b) {
  return a.y == b.y && a.cb == b.cb && a.cr == b.cr;
}

// Spare image and request as the host hands them over, with values the
// reader never writes, so anything it changes shows.
class TraceImportTest : public ::testing::Test {
 protected:
  // Call it before each Read() that is to be judged alone, since it wipes the pixels and size of
  // the one before. A side of zero or less counts as 1 for the allocation only, so data() still
  // points at a pixel: 0 x 3 allocates three pixels, -1 x -1 one. Read() passes on the limits as
  // given.
  void PrepareBuffers(int maxWidth, int maxHeight) {
    maxWidth_ = maxWidth;
    maxHeight_ = maxHeight;
    spare_.assign(
        static_cast<std::size_t>(maxWidth > 0 ? maxWidth : 1) * (maxHeight > 0 ? maxHeight : 1),
        kUntouched);
    request_ = FrameRequest{};
    request_.width = kUntouchedWidth;
    request_.height = kUntouchedHeight;
    // Taken after assign(), which may move the vector's storage.
    request_.spareImage = spare_.data();
  }
  int Read() { return ReadTracerOutput(spare_.data(), &request_, maxWidth_, maxHeight_); }
  void ExpectNothingChanged() {
    EXPECT_EQ(request_.width, kUntouchedWidth);
    EXPECT_EQ(request_.height, kUntouchedHeight);
    // The whole buffer is compared, so a refusal that comes after some rows were already stored
    // would show too.
    for (std::size_t k = 0; k < spare_.size(); ++k) {
      ASSERT_TRUE(spare_[k] == kUntouched) << "pixel " << k;
    }
  }

  ScratchDirectory scratch_;
  std::vector<YcPixel> spare_;
  FrameRequest request_{};
  int maxWidth_ = 0;
  int maxHeight_ = 0;
};

// A 2 x 2 raster whose first byte is "#": raster bytes are never comments.
const std::string kRaster("#\x00\x80\xff", 4);
// kRaster as the reader should store it, luma being grey times 16: "#" is 35 and gives 560, 0x80
// gives 2048, 0xff gives 4080.
const YcPixel kRasterPixels[4] = {{35 * 16, 0, 0}, {0, 0, 0}, {2048, 0, 0}, {4080, 0, 0}};

TEST_F(TraceImportTest, AcceptsTheHeaderLayoutsTheTracerMayWrite) {
  // These files all hold the same 2 x 2 picture, so one set of expectations serves them. In the
  // last case "P5" and 1021 letters make exactly 1023 characters, so the next piece starts at "2 2
  // 255".
  struct Case {
    const char* what;
    std::string file;
  } cases[] = {
      {"plain", "P5\n2 2 255\n" + kRaster},
      {"numbers on the magic line are ignored", "P5 9 9 255\n2 2 255\n" + kRaster},
      {"three comment lines", "P5\n# one\n#two\n#\n2 2 255\n" + kRaster},
      {"size line without maximum grey", "P5\n2 2\n" + kRaster},
      {"maximum grey other than 255", "P5\n2 2 15\n" + kRaster},
      {"maximum grey 1", "P5\n2 2 1\n" + kRaster},
      {"spaces, tabs and words after the numbers", "P5\n \t2\t 2  255 words\n" + kRaster},
      {"carriage return before the line feed", "P5\r\n2 2 255\r\n" + kRaster},
      {"extra bytes after the raster", "P5\n2 2 255\n" + kRaster + "trailing bytes\n"},
      {"signs on the numbers", "P5\n+2 +2 255\n" + kRaster},
      // A line longer than the buffer comes in 1023-character pieces, and the
      // piece after the first is a line of its own.
      {"size after a 1023-character piece", "P5" + std::string(1021, 'x') + "2 2 255\n" + kRaster},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The buffer is larger than the picture both ways, so a reader that packed rows by picture
    // width, or wrote beyond the picture, would be noticed.
    PrepareBuffers(4, 3);
    WriteOutputFile(c.file);
    ASSERT_EQ(Read(), 1);
    EXPECT_EQ(request_.width, 2);
    EXPECT_EQ(request_.height, 2);
    for (int r = 0; r < 3; ++r) {
      for (int x = 0; x < 4; ++x) {
        // The raster has 2 pixels a row and the spare image 4: row 1, column 1 is raster pixel 3
        // but spare pixel 5.
        const YcPixel expected = r < 2 && x < 2 ? kRasterPixels[r * 2 + x] : kUntouched;
        EXPECT_TRUE(spare_[r * 4 + x] == expected) << "row " << r << " column " << x;
      }
    }
  }
}

TEST_F(TraceImportTest, MapsEveryGreyLevelToLumaOnly) {
  std::string raster;
  // The raster holds each byte value once, line feed, carriage return and "#" among them. Values
  // above 127 also catch sign extension: 255 read as a signed char would give -16, not 4080.
  for (int g = 0; g < 256; ++g) raster.push_back(static_cast<char>(g));
  PrepareBuffers(16, 16);
  WriteOutputFile("P5\n16 16 255\n" + raster);
  ASSERT_EQ(Read(), 1);
  for (int g = 0; g < 256; ++g) {
    // Picture and buffer are both 16 wide, so grey g lands at index g.
    EXPECT_EQ(spare_[g].y, g * 16) << "grey " << g;
    EXPECT_EQ(spare_[g].cb, 0);
    EXPECT_EQ(spare_[g].cr, 0);
  }
  EXPECT_EQ(spare_[128].y, 2048);
  EXPECT_EQ(spare_[255].y, 4080);
}

TEST_F(TraceImportTest, CropsToTheBuffersAndKeepsTheRestOfTheSpareImage) {
  struct Case {
    // The pairs cover a picture larger both ways, smaller both ways, larger in one direction only,
    // and of exactly the buffer's size.
    int width, height, maxWidth, maxHeight;
  } cases[] = {{800, 600, 640, 480}, {320, 240, 640, 480}, {800, 200, 640, 480},
               {200, 600, 640, 480}, {640, 480, 640, 480}, {1, 1, 3, 2},
               {7, 1, 1, 5},         {13, 3, 20, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.width << "x" << c.height << " into " << c.maxWidth << "x" << c.maxHeight);
    std::string raster(static_cast<std::size_t>(c.width) * c.height, '\0');
    for (int r = 0; r < c.height; ++r) {
      // Neighbouring columns differ by 3 and rows by 7, so a wrong row offset shows. With 800
      // columns cropped to 640, row 1 starts at byte 800, which holds 7; a reader that failed to
      // skip the cropped columns would take byte 640, which holds 128.
      for (int x = 0; x < c.width; ++x) raster[r * c.width + x] = static_cast<char>(r * 7 + x * 3);
    }
    PrepareBuffers(c.maxWidth, c.maxHeight);
    WriteOutputFile("P5\n" + std::to_string(c.width) + " " + std::to_string(c.height) + " 255\n" +
                    raster);
    ASSERT_EQ(Read(), 1);
    // Cropping keeps the top left corner and treats each direction separately: 800 x 200 into 640
    // x 480 gives 640 x 200.
    const int rows = std::min(c.height, c.maxHeight);
    const int columns = std::min(c.width, c.maxWidth);
    EXPECT_EQ(request_.width, columns);
    EXPECT_EQ(request_.height, rows);
    for (int r = 0; r < c.maxHeight; ++r) {
      for (int x = 0; x < c.maxWidth; ++x) {
        // The remainder repeats the wrap that the cast to char made: row 100, column 0 is 700,
        // stored as 188, so luma 3008.
        const YcPixel expected =
            r < rows && x < columns
                ? YcPixel{static_cast<std::int16_t>((r * 7 + x * 3) % 256 * 16), 0, 0}
                : kUntouched;
        ASSERT_TRUE(spare_[r * c.maxWidth + x] == expected) << "row " << r << " column " << x;
      }
    }
  }
}

TEST_F(TraceImportTest, RefusesFilesItCannotTakeInAndChangesNothing) {
  // Several sizes are picked to pass if arithmetic wraps at 32 bits: 4294967298 becomes 2, and
  // 65536 x 65536 becomes 0. 46340 squared is 2147395600, just under 2^31, so it fits an int and
  // must fail for the missing bytes. The files with a maximum grey above 255 carry eight raster
  // bytes, enough for 2 x 2 at two bytes a sample, so shortness cannot be the reason they are
  // refused. In the long comment, 78 letters remain after the first 1023 characters and stand
  // where the size should be.
  struct Case {
    const char* what;
    std::string file;
  } cases[] = {
      {"empty file", ""},
      {"ASCII greymap", "P2\n2 2 255\n" + kRaster},
      {"colour picture", "P6\n2 2 255\n" + kRaster},
      {"comment before the magic line", "# made by hand\nP5\n2 2 255\n" + kRaster},
      {"lower-case magic", "p5\n2 2 255\n" + kRaster},
      {"magic cut short", "P"},
      {"ends after the magic line", "P5\n"},
      {"ends inside the comments", "P5\n# one\n# two\n"},
      {"zero width", "P5\n0 2 255\n" + kRaster},
      {"negative height", "P5\n2 -1 255\n" + kRaster},
      {"blank size line", "P5\n\n2 2 255\n" + kRaster},
      {"text for a size line", "P5\nwidth height\n" + kRaster},
      {"width alone", "P5\n4\n" + kRaster},
      {"width beyond int", "P5\n4294967298 1 255\n" + kRaster},
      {"byte count beyond 32 bits", "P5\n65536 65536 255\n" + kRaster},
      {"a gibibyte claimed, four bytes held", "P5\n32768 32768 255\n" + kRaster},
      {"two gibibytes claimed, four bytes held", "P5\n46340 46340 255\n" + kRaster},
      {"raster short by one byte", "P5\n2 2 255\n" + kRaster.substr(0, 3)},
      {"no raster", "P5\n2 2 255\n"},
      // Two bytes a sample: the raster would be read as twice the pixels.
      {"16-bit samples", "P5\n2 2 65535\n" + kRaster + kRaster},
      {"maximum grey 256", "P5\n2 2 +256\n" + kRaster + kRaster},
      {"maximum grey beyond int", "P5\n2 2 4294967296\n" + kRaster + kRaster},
      // The second piece of a long comment does not begin with "#", so it is
      // read as the size line.
      {"comment longer than the line buffer",
       "P5\n#" + std::string(1100, 'c') + "\n2 2 255\n" + kRaster},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PrepareBuffers(4, 3);
    WriteOutputFile(c.file);
    // Not an ASSERT, so one wrongly accepted file does not hide the results of the cases after it.
    EXPECT_EQ(Read(), 0);
    ExpectNothingChanged();
  }
}

TEST_F(TraceImportTest, FailsWithoutTheFile) {
  PrepareBuffers(4, 3);
  EXPECT_EQ(Read(), 0);
  ExpectNothingChanged();

  // The buffers need no new preparation, as the check above has just found them unchanged.
  fs::create_directory(kTracerOutputFile);  // there, but no file to read
  EXPECT_EQ(Read(), 0);
  ExpectNothingChanged();
}

TEST_F(TraceImportTest, RefusesBuffersWithoutRowsOrColumns) {
  // A valid picture, so only the buffer limits can cause the refusals below.
  WriteOutputFile("P5\n2 2 255\n" + kRaster);
  // The pair of -1 matters because its product is 1: a check on the pixel count alone would let it
  // through.
  for (const auto& [maxWidth, maxHeight] : {std::pair{0, 3}, {4, 0}, {-1, -1}}) {
    SCOPED_TRACE(testing::Message() << maxWidth << "x" << maxHeight);
    PrepareBuffers(maxWidth, maxHeight);
    EXPECT_EQ(Read(), 0);
    ExpectNothingChanged();
  }
}

TEST_F(TraceImportTest, ReadsALeftOverFileAgainAndAgain) {
  PrepareBuffers(4, 3);
  WriteOutputFile("P5\n2 2 255\n" + kRaster);
  ASSERT_EQ(Read(), 1);
  // Restores the markers, so that the pixels checked below can only come from the second read.
  PrepareBuffers(4, 3);
  ASSERT_EQ(Read(), 1);
  EXPECT_EQ(request_.width, 2);
  // Row 1, column 1 in a buffer 4 wide, the last pixel of the raster.
  EXPECT_TRUE(spare_[5] == kRasterPixels[3]);
  EXPECT_TRUE(fs::exists(kTracerOutputFile));
}

}  // namespace
