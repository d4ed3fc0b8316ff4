/*
 * Runs the YUV4MPEG2 reader and writer over short streams built in memory. Reading takes two steps
 * in a fixed order: ReadY4mHeader consumes the first line, then ReadY4mFrame uses the parsed
 * header to know how many samples follow each FRAME line. For writing, FormatY4mHeader and
 * EncodeY4mFrame are checked against exact text and bytes. Both directions cover chroma at full
 * size and at half size.
 */
#include "y4m_stream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "pixel_conversion.h"

namespace {

// A source over bytes held in a temporary file, as the host reads a stream.
struct Stream {
  explicit Stream(const std::string& bytes) : file(std::tmpfile()) {
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    // Going back to the start is also what the C library requires between writing to a stream and
    // reading from it.
    std::rewind(file);
    source.file = file;
  }
  // The struct owns the file and source merely points to it, so a Stream must outlive all reads
  // through its source.
  ~Stream() { std::fclose(file); }
  std::FILE* file;
  PeekableInput source;
};

TEST(Y4mStreamTest, ReadsHeadersAndKeepsTheirTags) {
  struct Case {
    const char* header;
    bool good;
    int width = 0, height = 0;
    bool subsampled = false;
    const char* rewritten = "";  // as written back at 2x1
  };
  // Tags may come in any order; written back, the size comes first, the kept tags follow and the C
  // tag ends the line. A header without a C tag counts as 4:2:0 and gains C420jpeg. W20000 H20000,
  // 400 million pixels, is refused too.
  const Case cases[] = {
      {"YUV4MPEG2 W4 H2 F30000:1001 It A1:1 C444 XYSCSS=444", true, 4, 2, false,
       "YUV4MPEG2 W2 H1 F30000:1001 It A1:1 XYSCSS=444 C444\n"},
      {"YUV4MPEG2 W5 H3", true, 5, 3, true, "YUV4MPEG2 W2 H1 C420jpeg\n"},
      {"YUV4MPEG2 C420paldv W6 H6", true, 6, 6, true, "YUV4MPEG2 W2 H1 C420paldv\n"},
      {"YUV4MPEG2 W6 H6 C420mpeg2", true, 6, 6, true, "YUV4MPEG2 W2 H1 C420mpeg2\n"},
      {"YUV4MPEG2 W6 H6 C420", true, 6, 6, true, "YUV4MPEG2 W2 H1 C420\n"},
      {"YUV4MPEG2 W6 H6 C422", false},
      {"YUV4MPEG2 W6 H6 C420p10", false},
      {"YUV4MPEG2 H6", false},
      {"YUV4MPEG2 W0 H6", false},
      {"YUV4MPEG2 W40000 H6", false},
      {"YUV4MPEG2 W20000 H20000", false},
      {"YUV4MPEG2 Wx H6", false},
      {"YUV4MPEG W6 H6", false},
  };
  for (const Case& c : cases) {
    Stream stream(std::string(c.header) + "\n");
    Y4mHeader header;
    std::string error;
    ASSERT_EQ(ReadY4mHeader(&stream.source, &header, &error), c.good) << c.header << " " << error;
    if (!c.good) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_EQ(header.width, c.width) << c.header;
    EXPECT_EQ(header.height, c.height) << c.header;
    EXPECT_EQ(header.subsampled, c.subsampled) << c.header;
    // The new size differs from every size read, so this shows that it comes from the arguments
    // and not from the header.
    EXPECT_EQ(FormatY4mHeader(header, 2, 1), c.rewritten);
  }
}

TEST(Y4mStreamTest, ReadsFramesToTheCleanEnd) {
  // 3x3 at 4:2:0: chroma planes of 2x2, the last column and row covering one.
  const std::string samples = std::string("\x10\xeb\x10\xeb\x10\xeb\x10\xeb\x10", 9) +
                              "\x10\x20\x30\x40" + "\xf0\xe0\xd0\xc0";
  // Each frame holds 9 luma and twice 4 chroma bytes. The second FRAME line carries a parameter,
  // which the reader has to pass over without taking it for samples.
  Stream stream("YUV4MPEG2 W3 H3 C420jpeg\nFRAME\n" + samples + "FRAME Ixyz\n" + samples);
  Y4mHeader header;
  std::string error;
  ASSERT_TRUE(ReadY4mHeader(&stream.source, &header, &error));
  for (int frame = 0; frame < 2; ++frame) {
    HostImage image;
    ASSERT_TRUE(ReadY4mFrame(&stream.source, header, &image, &error)) << error;
    ASSERT_EQ(image.pixels.size(), 9u);
    // The second luma byte is 0xeb, or 235, the top of the limited range.
    EXPECT_EQ(image.pixels[1].y, 4096);
    EXPECT_EQ(image.pixels[0].cb, -2048);                              // top-left sample
    EXPECT_EQ(image.pixels[2].cb, image.pixels[5].cb);                 // one sample, two rows
    // Pixel 8 is column 2, row 2, and halving both gives chroma column 1, row 1: the fourth byte
    // of the cr plane.
    EXPECT_EQ(image.pixels[8].cr, YcFromLimitedYcbcr(0, 0, 0xc0).cr);  // bottom-right
  }
  HostImage image;
  // At a clean end the read returns false and leaves the error empty, which is how a caller tells
  // it from a broken frame.
  EXPECT_FALSE(ReadY4mFrame(&stream.source, header, &image, &error));
  EXPECT_TRUE(error.empty()) << error;
}

TEST(Y4mStreamTest, RefusesBrokenFrames) {
  const std::string header = "YUV4MPEG2 W2 H2 C444\n";
  // A 2x2 frame with full chroma needs 3 * 4 = 12 bytes. The second case has all 12, so only its
  // marker is at fault; the third ends before the newline of its marker.
  const std::string cases[] = {
      header + "FRAME\n" + std::string(11, '\x10'),  // one sample short
      header + "FRAMES\n" + std::string(12, '\x10'),
      header + "FRAME",
      header + "junk\n",
  };
  for (const std::string& bytes : cases) {
    Stream stream(bytes);
    Y4mHeader parsed;
    HostImage image;
    std::string error;
    ASSERT_TRUE(ReadY4mHeader(&stream.source, &parsed, &error));
    EXPECT_FALSE(ReadY4mFrame(&stream.source, parsed, &image, &error));
    EXPECT_FALSE(error.empty()) << bytes;
  }
}

TEST(Y4mStreamTest, WritesChromaAsTheMeanOfThePixelsItCovers) {
  // 3x1: two chroma samples, the first covering two pixels, the second one.
  HostImage image{3, 1, {YcPixel{0, -2048, 100}, YcPixel{4096, 0, 300}, YcPixel{2048, 2048, -7}}};
  // The planes follow the marker in the order y, cb, cr. The cb samples are (-2048 + 0) / 2 =
  // -1024 and 2048 by itself, the cr samples (100 + 300) / 2 = 200 and -7. Dividing the last one
  // by two as well would darken or tint the odd column.
  const std::vector<std::uint8_t> frame = EncodeY4mFrame(image, true);
  const std::vector<std::uint8_t> expected = {'F',
                                              'R',
                                              'A',
                                              'M',
                                              'E',
                                              '\n',
                                              16,
                                              235,
                                              16 + 110 /* 2048 -> 109.5 */,
                                              LimitedChromaFromC(-1024),
                                              LimitedChromaFromC(2048),
                                              LimitedChromaFromC(200),
                                              LimitedChromaFromC(-7)};
  EXPECT_EQ(frame, expected);
  // Six bytes of marker, then three planes of three samples each.
  EXPECT_EQ(EncodeY4mFrame(image, false).size(), 6u + 9u);
}

}  // namespace
