/*
 * Feeds PNM files built in memory to the reader, from P1 to P6 in plain and raw form. Well-formed
 * files must give kPattern or a known row of pixels, and malformed ones an error with the expected
 * reason and no bitmap. Samples turns the pattern into numbers, Plain or Raw writes them as text
 * or bytes, and ReadBytes runs the reader and catches its failure.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "read/read_fixtures.h"

namespace {

using namespace fixtures;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Header text followed by raw samples, one or two bytes each (big-endian).
Bytes Raw(const std::string& header, const std::vector<int>& samples, bool wide) {
  // The caller picks the sample width and nothing checks it against the header, which lets a test
  // make the two disagree. 32768 becomes 0x80, 0x00 when wide; when narrow only the low byte is
  // kept.
  Bytes b = Text(header);
  for (int v : samples) {
    if (wide) b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
  }
  return b;
}

// The pattern's samples: dark for '#', light otherwise, `channels` each.
std::vector<int> Samples(int dark, int light, int channels) {
  std::vector<int> s;
  for (const std::string& row : kPattern)
    for (char c : row)
      for (int k = 0; k < channels; ++k) s.push_back(c == '#' ? dark : light);
  return s;
}

// Mixes spaces and newlines as separators, going by the length of the text before each sample. The
// first sample is added at length 0, so a newline follows it, and the last sample has a separator
// after it too.
std::string Plain(const std::vector<int>& samples) {
  std::string s;
  for (int v : samples) s += std::to_string(v) + (s.size() % 7 == 0 ? "\n" : " ");
  return s;
}

TEST(ReadPnm, EveryKindGivesThePattern) {
  // Several sample pairs sit right at the threshold: 49 and 50 at maxval 100, where the limit is
  // 50, and 32767 and 32768 at maxval 65535, where it is 32767.5. In the P4 case 0x98 is 10011000,
  // the row "#..##" followed by three padding bits.
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"P1 with comments and digits run together",
       Text("P1\n# made by hand\n5 3\n10011\n0 1 0 0 1\n# between rows\n11010\n")},
      {"P2 maxval 15", Text("P2 5 3 15\n" + Plain(Samples(3, 12, 1)))},
      {"P3 maxval 255", Text("P3\n5\n3\n255\n" + Plain(Samples(20, 200, 3)))},
      {"P3 maxval 65535", Text("P3 5 3 65535 " + Plain(Samples(1000, 60000, 3)))},
      {"P4 (rows padded to bytes)", Text("P4\n5 3\n\x98\x48\xD0")},
      {"P5 8-bit", Raw("P5 5 3 255\n", Samples(10, 250, 1), false)},
      {"P5 maxval 100", Raw("P5\n5 3\n100\n", Samples(49, 50, 1), false)},
      {"P5 16-bit", Raw("P5 5 3 65535\n", Samples(32767, 32768, 1), true)},
      {"P5 comment before maxval", Raw("P5 5 3 #c\n 255\t", Samples(0, 255, 1), false)},
      {"P6 8-bit", Raw("P6 5 3 255\n", Samples(0, 255, 3), false)},
      {"P6 16-bit", Raw("P6 5 3 65535\n", Samples(100, 65000, 3), true)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ReadResult r = ReadBytes(c.bytes);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(Rows(r.bitmap), kPattern);
    ReadOptions inv;
    inv.invert = true;
    const ReadResult i = ReadBytes(c.bytes, inv);
    ASSERT_EQ(i.error, "");
    EXPECT_EQ(Rows(i.bitmap), (Pattern{".##..", "#.##.", "..#.#"}));
    // Complementing whole words would set the 59 bits past the 5-pixel width, so the inverted
    // bitmap is the one checked.
    EXPECT_TRUE(PaddingClear(i.bitmap));
  }
}

// A sample is foreground when it is strictly below blacklevel times maxval. In the colour line the
// limit is 500 and the lumas of red, green and blue are 299, 587 and 114, so only green is
// background.
TEST(ReadPnm, ThresholdScalesWithMaxval) {
  // Greys 0..4 of maxval 4 at blacklevel 0.5: below 2 is foreground.
  EXPECT_EQ(Rows(ReadBytes(Text("P2 5 1 4 0 1 2 3 4")).bitmap)[0], "##...");
  ReadOptions o;
  o.blacklevel = 0.7;  // below 2.8
  EXPECT_EQ(Rows(ReadBytes(Text("P2 5 1 4 0 1 2 3 4"), o).bitmap)[0], "###..");
  o.blacklevel = 1.0;  // everything but white, at any maxval
  EXPECT_EQ(Rows(ReadBytes(Raw("P5 3 1 65535\n", {0, 65534, 65535}, true), o).bitmap)[0], "##.");
  // No sample is below a limit of 0, so even the black pixels of a P1 file become background.
  o.blacklevel = 0.0;
  EXPECT_EQ(Rows(ReadBytes(Text("P1 3 1 111"), o).bitmap)[0], "...");
  // Colour: luma of pure red, green and blue at maxval 1000.
  EXPECT_EQ(Rows(ReadBytes(Text("P3 3 1 1000 1000 0 0 0 1000 0 0 0 1000")).bitmap)[0], "#.#");
}

TEST(ReadPnm, MalformedFilesAreRefusedWithAReason) {
  // The reason needs to match only part of the error text. The short 16-bit case writes its
  // samples as single bytes, 45 where three rows of five RGB pixels need 90.
  const struct {
    const char* name;
    Bytes bytes;
    const char* reason;
  } cases[] = {
      {"no width", Text("P5\n"), "truncated PNM width"},
      {"letters for a width", Text("P2 x 3 255"), "malformed PNM width"},
      {"width glued to junk", Text("P2 5x 3 255"), "malformed PNM width"},
      {"width 0", Text("P5 0 3 255\n"), "no pixels"},
      {"absurd width", Text("P4 99999999999 1\n"), "over the limit"},
      {"number too long", Text("P4 999999999999999999999999 1\n"), "too large"},
      {"maxval 0", Text("P5 5 3 0\n"), "maxval 0 is not in 1 to 65535"},
      {"maxval 65536", Text("P5 5 3 65536\n"), "maxval 65536"},
      {"raw without the separating space", Text("P5 1 1 255"), "malformed PNM header end"},
      {"raw cut short", Raw("P5 5 3 255\n", {1, 2, 3}, false), "truncated PNM raster"},
      {"16-bit raw cut short", Raw("P6 5 3 65535\n", Samples(0, 1, 3), false),
       "truncated PNM raster"},
      {"raw sample above maxval", Raw("P5 2 1 100\n", {0, 101}, false), "exceeds maxval"},
      {"16-bit sample above maxval", Raw("P5 1 1 1000\n", {1001}, true), "exceeds maxval"},
      {"plain sample above maxval", Text("P2 2 1 9 0 10"), "exceeds maxval"},
      {"plain cut short", Text("P2 5 3 255 1 2 3"), "truncated PNM raster"},
      {"plain sample cut short", Text("P2 2 1 255 1 "), "truncated PNM sample"},
      {"plain junk sample", Text("P2 2 1 255 1 z"), "malformed PNM sample"},
      {"P1 digit 2", Text("P1 2 1 02"), "malformed PNM sample"},
      {"P1 cut short", Text("P1 2 2 010"), "truncated PNM raster"},
      {"P7", Text("P7\nWIDTH 1\n"), "unknown image format"},
      {"header past its bound", Text("P5" + std::string(1 << 20, ' ') + "1 1 255\n\x01"),
       "PNM header passes 1048576 bytes"},
      {"comments past the bound",
       [] {
         // What follows the comments is a valid header and sample, so only the length can cause
         // the refusal.
         std::string s = "P2\n";
         while (s.size() <= (1 << 20)) s += "# a comment line of the kind tools write\n";
         return Text(s + "1 1 255 0");
       }(),
       "PNM header passes 1048576 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ReadResult r = ReadBytes(c.bytes);
    EXPECT_THAT(r.error, testing::HasSubstr(c.reason));
    // Catching fills the bitmap only after a read returns, so a refused file leaves it at its
    // default.
    EXPECT_EQ(r.bitmap.width, 0);
  }
}

// The three headers in the loop each name 2^32 pixels, which the pixel limit lets through, so the
// missing raster has to be what stops them. The last header names 2^40 and is refused for its
// size.
TEST(ReadPnm, HugeHeaderWithoutDataAllocatesNothing) {
  // Under the address sanitizer an allocation of 128 GiB would abort.
  for (const char* header :
       {"P5 1048576 4096 255\n", "P2 1048576 4096 255 0 1", "P1 65536 65536 1"}) {
    SCOPED_TRACE(header);
    EXPECT_EQ(ReadBytes(Text(header)).error, "truncated PNM raster");
  }
  EXPECT_THAT(ReadBytes(Text("P5 1048576 1048576 255\n")).error,
              testing::HasSubstr("more pixels than the limit"));
}

}  // namespace
