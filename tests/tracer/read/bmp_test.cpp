/*
 * Checks the BMP reader on files built in memory. Variants and Errors fill tables of layouts,
 * BuildBmp turns a layout into bytes, and ReadBytes gives back a bitmap or an error text. The
 * variants serve two tests: whole, they must give kPattern, and cut at any length they must be
 * refused, so a variant added to the table is covered by both. Further tests compare thresholds
 * with a separately computed luma and follow run-length skips.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "read/read_fixtures.h"

namespace {

using namespace fixtures;

// White is index 0, so pixels that run-length data skips, which take index 0, come out as
// background.
const std::vector<std::array<std::uint8_t, 3>> kWhiteBlack = {{255, 255, 255}, {0, 0, 0}};

// Run-length rows, bottom-up: three pixels in absolute mode, the rest as runs.
Bytes EncodeRle(const Pattern& p, std::uint8_t fg, std::uint8_t bg, bool four) {
  Bytes out;
  // The last pattern row goes first, as the format stores rows bottom-up. The bottom row "##.#."
  // at 8 bits with fg 1 and bg 0 becomes 0 3 1 1 0 0, then 1 1, 1 0 and 0 0.
  for (int y = static_cast<int>(p.size()) - 1; y >= 0; --y) {
    std::vector<std::uint8_t> idx;
    for (char c : p[y]) idx.push_back(c == '#' ? fg : bg);
    if (four) {
      // Two pixels share a byte, the left one in the high half. Three pixels take two bytes,
      // already an even number, so no padding follows. Rows need at least three pixels, since
      // idx[0] to idx[2] are read unchecked.
      out.insert(out.end(), {0, 3, static_cast<std::uint8_t>(idx[0] << 4 | idx[1]),
                             static_cast<std::uint8_t>(idx[2] << 4)});
    } else {
      // Three index bytes are an odd number; the closing 0 pads the absolute run to a 16-bit
      // boundary.
      out.insert(out.end(), {0, 3, idx[0], idx[1], idx[2], 0});
    }
    for (std::size_t x = 3; x < idx.size();) {
      std::size_t n = 1;
      while (x + n < idx.size() && idx[x + n] == idx[x]) ++n;
      // The length is stored in one byte, so a run in the pattern must stay under 256 pixels.
      out.push_back(static_cast<std::uint8_t>(n));
      // A 4-bit run alternates between the two halves of its byte, so both carry the same index.
      out.push_back(four ? static_cast<std::uint8_t>(idx[x] << 4 | idx[x]) : idx[x]);
      x += n;
    }
    out.insert(out.end(), {0, 0});
  }
  // Turns the final 0 0 into 0 1; this needs a pattern with at least one row.
  out.back() = 1;  // the last end of line becomes the end of the bitmap
  return out;
}

// The blacklevel is a share of 255: 0.5 puts the threshold at luma 127.5, and darker pixels become
// '#'.
struct VariantCase {
  const char* name;
  BmpLayout layout;
  double blacklevel = 0.5;
};

// fg and bg are raw pixel values: palette indexes up to 8 bits, packed colours above. The caller
// adds the palette, masks, compression or header size. A negative height marks rows stored
// top-down, so it must change together with the row order given to EncodeRows.
BmpLayout Layout(std::uint16_t bpp, std::uint32_t fg, std::uint32_t bg, bool topDown = false) {
  BmpLayout s;
  s.bpp = bpp;
  s.height = topDown ? -3 : 3;
  s.pixels = EncodeRows(kPattern, bpp, fg, bg, topDown);
  return s;
}

std::vector<VariantCase> Variants() {
  std::vector<VariantCase> v;
  auto add = [&](const char* name, BmpLayout s, double k = 0.5) { v.push_back({name, s, k}); };
  {
    BmpLayout s = Layout(1, 1, 0);
    s.palette = kWhiteBlack;
    add("1 bit", s);
    s = Layout(1, 0, 1);
    // The bits are swapped along with the palette, so a reader that took bit 1 for black would
    // give the inverse picture.
    s.palette = {{0, 0, 0}, {255, 255, 255}};
    add("1 bit, black first in the palette", s);
  }
  {
    BmpLayout s = Layout(4, 2, 13);
    for (int i = 0; i < 16; ++i) {
      // Index i becomes grey 17 * i, from 0 to 255. Indexes 2 and 13 give 34 and 221, on either
      // side of 127.5.
      const auto g = static_cast<std::uint8_t>(i * 17);
      s.palette.push_back({g, g, g});
    }
    add("4 bit", s);
  }
  {
    BmpLayout s = Layout(8, 0, 1);
    s.palette = {{255, 0, 0}, {0, 255, 0}, {255, 255, 255}};  // red is dark, green light
    // Tells the reader that three entries follow, not the full 256 that 8 bits could address.
    s.colorsUsed = 3;
    add("8 bit, short palette", s);
    s = Layout(8, 0, 1, true);
    s.palette = {{255, 0, 0}, {0, 255, 0}, {255, 255, 255}};
    s.colorsUsed = 3;
    add("8 bit, top-down", s);
  }
  add("16 bit, 5-5-5", Layout(16, 0x001F, 0x03E0));  // blue on green
  {
    BmpLayout s = Layout(16, 0xF800, 0x07E0);
    s.compression = 3;
    s.masks = {0xF800, 0x07E0, 0x001F};
    add("16 bit, bit fields 5-6-5", s);
  }
  add("24 bit", Layout(24, 0x202020, 0xE0E0E0));
  add("24 bit, top-down", Layout(24, 0x202020, 0xE0E0E0, true));
  {
    BmpLayout s = Layout(24, 0x202020, 0xE0E0E0);
    s.headerSize = 108;
    add("24 bit, version 4 header", s);
  }
  add("32 bit, fourth byte set on dark pixels", Layout(32, 0xFF101010, 0x00F0F0F0));
  // The dark pixels have a zero fourth byte here. Taking that byte for alpha would turn them
  // transparent, hence white, and lose the pattern.
  add("32 bit, fourth byte set on light pixels", Layout(32, 0x00101010, 0xFFF0F0F0));
  add("32 bit, top-down", Layout(32, 0x00101010, 0x00F0F0F0, true));
  {
    // Red and blue swapped by the masks; at blacklevel 0.2 blue is dark, red light.
    BmpLayout s = Layout(32, 0x00FF0000, 0x000000FF);
    s.compression = 3;
    // The dark value 0x00FF0000 now reads as blue, luma 29.07, below 0.2 * 255 = 51; the other
    // reads as red, 76.245, above it. Ignoring the masks would give the inverse picture.
    s.masks = {0x000000FF, 0x0000FF00, 0x00FF0000};
    add("32 bit, bit fields with red and blue swapped", s, 0.2);
    s = Layout(32, 0x00000000, 0x3FFFFFFF);
    s.compression = 3;
    // Fields wider than a byte must be scaled down to 8 bits; 0x3FFFFFFF fills all three and has
    // to come out white.
    s.masks = {0x3FF00000, 0x000FFC00, 0x000003FF};
    add("32 bit, bit fields of 10 bits", s);
    s = Layout(32, 0x00FF0000, 0x000000FF);
    s.headerSize = 124;
    s.compression = 3;
    s.masks = {0x000000FF, 0x0000FF00, 0x00FF0000};
    add("32 bit, version 5 header with masks inside", s, 0.2);
  }
  {
    // A header that declares an alpha mask: pixels are seen over white.
    BmpLayout s = Layout(32, 0xFF000000, 0x00000000);  // black, opaque and transparent
    s.headerSize = 124;
    s.compression = 3;
    s.masks = {0xFF0000, 0xFF00, 0xFF};
    // Both pixel values have black colour bits, so only the alpha tells them apart.
    s.alphaMask = 0xFF000000;
    add("32 bit, version 5 header with an alpha mask", s);
    s.headerSize = 108;
    add("32 bit, version 4 header with an alpha mask", s);
    // s still carries the alpha mask from above, which must count even when the colours do not
    // come from bit fields.
    s.compression = 0;
    s.masks = {0, 0, 0};
    add("32 bit, version 4 header with an alpha mask but no bit fields", s);
    // A one-bit alpha: the set bit must mean fully opaque, so 0x8000 is black and 0x0000 shows the
    // white behind it.
    s = Layout(16, 0x8000, 0x0000);
    s.headerSize = 124;
    s.compression = 3;
    s.masks = {0x7C00, 0x03E0, 0x001F};
    s.alphaMask = 0x8000;
    add("16 bit, version 5 header with an alpha bit", s);
    // Layout starts a fresh s, dropping the alpha mask; the zero fourth byte of the black pixels
    // must then not make them transparent.
    s = Layout(32, 0x00000000, 0xFFFFFFFF);
    s.headerSize = 124;
    add("32 bit, version 5 header without an alpha mask", s);
  }
  {
    BmpLayout s = Layout(24, 0x202020, 0xE0E0E0);
    s.headerSize = 12;
    add("24 bit, core header", s);
    s = Layout(8, 1, 0);
    // A core header has no field for the number of colours, so two entries in place of 256 can
    // only be told from where the pixel data begins.
    s.headerSize = 12;
    s.palette = kWhiteBlack;
    add("8 bit, core header with a two-colour palette", s);
  }
  {
    // One s serves both depths: the palette set for 8 bits is kept for 4, while depth, compression
    // and pixels are replaced.
    BmpLayout s;
    s.bpp = 8;
    s.compression = 1;
    s.palette = kWhiteBlack;
    s.pixels = EncodeRle(kPattern, 1, 0, false);
    add("8 bit run-length", s);
    s.bpp = 4;
    s.compression = 2;
    s.pixels = EncodeRle(kPattern, 1, 0, true);
    add("4 bit run-length", s);
  }
  return v;
}

TEST(ReadBmp, EveryVariantGivesThePattern) {
  for (const VariantCase& c : Variants()) {
    SCOPED_TRACE(c.name);
    ReadOptions o;
    o.blacklevel = c.blacklevel;
    const ReadResult r = ReadBytes(BuildBmp(c.layout), o);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(Rows(r.bitmap), kPattern);
    o.invert = true;
    const ReadResult inv = ReadBytes(BuildBmp(c.layout), o);
    ASSERT_EQ(inv.error, "");
    EXPECT_EQ(Rows(inv.bitmap), (Pattern{".##..", "#.##.", "..#.#"}));
    // Five pixels leave 59 bits of a 64-bit word unused. Inverting whole words would set them, and
    // they must stay clear.
    EXPECT_TRUE(PaddingClear(inv.bitmap));
  }
}

TEST(ReadBmp, PluginFrameWideEnoughForSeveralWords) {
  // 150 pixels take three words, the last with 22 bits in use. The step between dark pixels grows
  // with the row, so swapped or shifted rows would show.
  Pattern p(7, std::string(150, '.'));
  for (int y = 0; y < 7; ++y)
    for (int x = y; x < 150; x += 7 + y) p[y][x] = '#';
  const ReadResult r = ReadBytes(PluginBmp(p));
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(Rows(r.bitmap), p);
  EXPECT_TRUE(PaddingClear(r.bitmap));
}

TEST(ReadBmp, ThirtyTwoBitRowsMatchTheLumaRuleForAnyColour) {
  // Random colours near every threshold, widths around the 16- and 64-pixel
  // steps of the fast path, every fourth byte random.
  std::uint32_t seed = 12345;
  // Unsigned arithmetic wraps at 2^32, so the fixed seed gives the same colours on every run and a
  // failure can be repeated.
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (int width : {1, 15, 16, 17, 63, 64, 65, 130, 257}) {
    for (double k : {0.0, 0.2, 0.5, 0.731, 1.0}) {
      for (bool invert : {false, true}) {
        SCOPED_TRACE(testing::Message()
                     << width << " wide, blacklevel " << k << (invert ? " inverted" : ""));
        const int height = 3;
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
        for (auto& px : pixels) px = next();
        Bytes rows;
        // Rows are stored last first, to suit the positive height; 32-bit rows need no padding.
        for (int y = height - 1; y >= 0; --y)
          for (int x = 0; x < width; ++x)
            Put32(rows, pixels[static_cast<std::size_t>(y) * width + x]);
        BmpLayout s;
        s.width = width;
        s.height = height;
        s.bpp = 32;
        s.pixels = rows;
        ReadOptions o;
        o.blacklevel = k;
        o.invert = invert;
        const ReadResult r = ReadBytes(BuildBmp(s), o);
        ASSERT_EQ(r.error, "");
        Pattern want(height, std::string(static_cast<std::size_t>(width), '.'));
        for (int y = 0; y < height; ++y)
          for (int x = 0; x < width; ++x) {
            const std::uint32_t v = pixels[static_cast<std::size_t>(y) * width + x];
            // The top byte of the pixel takes no part, so its random value must not change the
            // result.
            const double luma =
                0.299 * ((v >> 16) & 255) + 0.587 * ((v >> 8) & 255) + 0.114 * (v & 255);
            // A luma equal to the threshold counts as light. The margin keeps it so when the
            // weighted sum rounds a hair low, as it might for white at blacklevel 1. Comparing
            // with invert flips the outcome.
            if ((luma < k * 255 - 1e-9) != invert) want[y][x] = '#';
          }
        EXPECT_EQ(Rows(r.bitmap), want);
        EXPECT_TRUE(PaddingClear(r.bitmap));
      }
    }
  }
}

TEST(ReadBmp, LumaWeightsAndBlacklevel) {
  // black, grey 127, grey 128, red, green, blue, white
  const std::uint32_t colours[] = {0x000000, 0x7F7F7F, 0x808080, 0xFF0000,
                                   0x00FF00, 0x0000FF, 0xFFFFFF};
  Bytes row;
  for (std::uint32_t c : colours)
    row.insert(row.end(), {std::uint8_t(c), std::uint8_t(c >> 8), std::uint8_t(c >> 16)});
  // Seven pixels of three bytes make 21; rows are padded to a multiple of four, here 24.
  row.resize(24, 0);
  BmpLayout s;
  s.width = 7;
  s.height = 1;
  s.pixels = row;
  // The comparison is strict: at 0.0 even black is not below the threshold, and at 1.0 only white
  // is not.
  const struct {
    double blacklevel;
    bool invert;
    const char* expected;
  } cases[] = {
      {0.5, false, "##.#.#."},  // luma 127 < 127.5 <= 128; red 76, green 150, blue 29
      {0.5, true, "..#.#.#"},  {0.0, false, "......."},
      {1.0, false, "######."}, {0.115, false, "#....#."},  // blue's luma 29.07 is just below 29.325
      {0.3, false, "#..#.#."},                             // red 76.245 is below 76.5
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.blacklevel);
    ReadOptions o;
    o.blacklevel = c.blacklevel;
    o.invert = c.invert;
    const ReadResult r = ReadBytes(BuildBmp(s), o);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(Rows(r.bitmap)[0], c.expected);
  }
}

TEST(ReadBmp, RunLengthSkipsLeaveBackground) {
  // Row 0 (the bottom): a delta of 2 right, then 1 dark pixel; a delta up
  // one row skips the rest of row 0; the top row is never written.
  BmpLayout s;
  s.bpp = 8;
  s.compression = 1;
  s.palette = kWhiteBlack;
  // The bottom row's dark pixel lands in column 2, leaving the position at column 3. The move up
  // keeps that column, so the run of two fills columns 3 and 4 of the middle row.
  s.pixels = {0, 2, 2, 0, 1, 1, 0, 2, 0, 1, 2, 1, 0, 1};
  const ReadResult r = ReadBytes(BuildBmp(s));
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(Rows(r.bitmap), (Pattern{".....", "...##", "..#.."}));
  ReadOptions o;
  o.invert = true;
  const ReadResult inv = ReadBytes(BuildBmp(s), o);
  ASSERT_EQ(inv.error, "");
  // Skipped pixels are inverted like written white ones, including the whole top row.
  EXPECT_EQ(Rows(inv.bitmap), (Pattern{"#####", "###..", "##.##"}));
  EXPECT_TRUE(PaddingClear(inv.bitmap));
}

// The reason need only occur somewhere in the error text.
struct ErrorCase {
  const char* name;
  Bytes bytes;
  const char* reason;
  ReadOptions options = {};
};

std::vector<ErrorCase> Errors() {
  std::vector<ErrorCase> v;
  auto add = [&](const char* name, Bytes b, const char* why, ReadOptions o = {}) {
    v.push_back({name, std::move(b), why, o});
  };
  // Cases that assign good or a new Layout to s start afresh; the others build on the case before,
  // so reordering them changes what they test.
  const BmpLayout good = Layout(24, 0x202020, 0xE0E0E0);
  BmpLayout s;
  add("empty", {}, "empty input");
  add("garbage", {'X', 'Y', 'Z'}, "unknown image format");
  add("cut in the file header", {'B', 'M', 1, 0}, "truncated BMP file header");
  Bytes b = BuildBmp(good);
  // 14 bytes of file header leave 16 of the information header.
  b.resize(30);
  add("cut in the information header", b, "truncated BMP information header");
  s = good, s.headerSize = 20;
  add("header size 20", BuildBmp(s), "unsupported BMP header size 20");
  s = good, s.planes = 2;
  add("two planes", BuildBmp(s), "planes");
  s = good, s.bpp = 7;
  add("7 bits a pixel", BuildBmp(s), "unsupported BMP depth of 7");
  s = good, s.compression = 4;
  add("JPEG inside", BuildBmp(s), "unsupported BMP compression 4");
  s = good, s.compression = 1;
  add("8-bit run-length at 24 bits", BuildBmp(s), "run-length data of 24 bits");
  s = good, s.compression = 1, s.bpp = 1;
  add("8-bit run-length at 1 bit", BuildBmp(s), "run-length data of 1 bit a pixel");
  s = good, s.bpp = 8, s.compression = 1, s.height = -3, s.palette = kWhiteBlack;
  s.pixels = {0, 1};
  add("top-down run-length", BuildBmp(s), "cannot be top-down");
  s = good, s.compression = 3;
  add("bit fields at 24 bits", BuildBmp(s), "bit fields need 16 or 32");
  s = Layout(16, 0, 0xFFFF), s.compression = 3, s.masks = {0xF800, 0, 0x1F};
  add("empty green mask", BuildBmp(s), "bit field for green is empty");
  // 0xF0F0 has four clear bits between its set ones. Green and blue are valid, so red alone can be
  // the reason.
  s.masks = {0xF0F0, 0x0F00, 0x000F};
  add("scattered red mask", BuildBmp(s), "bit field for red is not contiguous");
  // 0x70000 is bits 16 to 18, just above a 16-bit pixel.
  s.masks = {0x70000, 0x07E0, 0x001F};
  add("mask outside a 16-bit pixel", BuildBmp(s), "lies outside the pixel");
  s = Layout(32, 0, 0xFFFFFF), s.compression = 3, s.masks = {0xFF0000, 0xFF00, 0};
  add("empty blue mask at 32 bits", BuildBmp(s), "bit field for blue is empty");
  s = good, s.width = 0;
  add("width 0", BuildBmp(s), "width must be positive");
  s = good, s.width = -5;
  add("negative width", BuildBmp(s), "width must be positive");
  s = good, s.height = 0;
  add("height 0", BuildBmp(s), "height is 0");
  s = good, s.width = (1 << 20) + 1;
  add("width over 2^20", BuildBmp(s), "over the limit");
  // Exactly 2^20 wide and 2^32 pixels in all: both are still within the limits, so the missing
  // data must be the reason.
  s = good, s.width = 1 << 20, s.height = 4096;
  add("2^32 pixels with three rows of data", BuildBmp(s), "truncated BMP pixel data");
  // Run-length data has no fixed size to check against the dimensions, so one row more must be
  // stopped by the pixel limit itself.
  s = good, s.width = 1 << 20, s.height = 4097, s.bpp = 8, s.compression = 1;
  s.palette = kWhiteBlack, s.pixels = {0, 1};
  add("tiny run-length file claiming over 2^32 pixels", BuildBmp(s),
      "more pixels than the limit of 4294967296");
  ReadOptions atScale1;
  atScale1.greymapScale = 1;
  // 2^20 * 2048 is 2^31, one byte too many for a greymap at scale 1.
  s = good, s.width = 1 << 20, s.height = 2048;
  add("greymap over 2^31 bytes", BuildBmp(s), "would pass 2^31 - 1 bytes", atScale1);
  b = BuildBmp(good);
  b.pop_back();
  add("last byte missing", b, "truncated BMP pixel data");
  s = good, s.offsetDelta = 1000;
  add("offset past the end", BuildBmp(s), "truncated BMP pixel data");
  s = good, s.offsetDelta = -20;
  add("offset inside the headers", BuildBmp(s), "lies inside the headers");
  // The two entries take 8 bytes; moving the pixel data back by 4 puts its start inside the
  // second.
  s = Layout(8, 1, 0), s.palette = kWhiteBlack, s.colorsUsed = 2, s.offsetDelta = -4;
  add("offset inside the palette", BuildBmp(s), "palette runs into the pixel data");
  s = Layout(8, 1, 0), s.palette = kWhiteBlack, s.colorsUsed = 300;
  add("300 colours at 8 bits", BuildBmp(s), "palette of 300 colours");
  s = Layout(8, 7, 0), s.palette = kWhiteBlack, s.colorsUsed = 2;
  add("index past the palette", BuildBmp(s), "past the end of the palette");
  s = Layout(8, 1, 0), s.palette = kWhiteBlack, s.colorsUsed = 2;
  s.compression = 1;
  s.pixels = {6, 1, 0, 1};
  add("run longer than the row", BuildBmp(s), "overruns a row");
  s.pixels = {0, 6, 1, 1, 1, 1, 1, 1, 0, 1};
  add("absolute run longer than the row", BuildBmp(s), "overruns a row");
  // Three full rows, each with its end of line, use up the height; the last run would land in a
  // fourth.
  s.pixels = {5, 1, 0, 0, 5, 1, 0, 0, 5, 1, 0, 0, 1, 1, 0, 1};
  add("run past the last row", BuildBmp(s), "runs past the last row");
  s.pixels = {5, 1, 0, 0, 5, 1};
  add("no end-of-bitmap mark", BuildBmp(s), "ends without an end-of-bitmap mark");
  s.pixels = {0, 2, 9, 0, 0, 1};
  add("delta out of the image", BuildBmp(s), "delta leaves the image");
  // Four indexes are announced but two follow.
  s.pixels = {0, 4, 1, 1};
  add("absolute run cut short", BuildBmp(s), "truncated BMP run-length data");
  s.pixels = {2, 5, 0, 1};
  add("run of an index past the palette", BuildBmp(s), "past the end of the palette");
  return v;
}

TEST(ReadBmp, MalformedFilesAreRefusedWithAReason) {
  for (const ErrorCase& c : Errors()) {
    SCOPED_TRACE(c.name);
    const ReadResult r = ReadBytes(c.bytes, c.options);
    EXPECT_THAT(r.error, testing::HasSubstr(c.reason));
    EXPECT_EQ(r.error.find('\n'), std::string::npos);
    // A refused file must not hand back a partly filled bitmap.
    EXPECT_EQ(r.bitmap.width, 0);
  }
}

TEST(ReadBmp, EveryPrefixOfAValidFileIsRefused) {
  for (const VariantCase& c : Variants()) {
    SCOPED_TRACE(c.name);
    const Bytes whole = BuildBmp(c.layout);
    // Stops one byte short of the whole file, so even losing only the last byte must be noticed.
    for (std::size_t n = 0; n < whole.size(); ++n) {
      const Bytes cut(whole.begin(), whole.begin() + n);
      EXPECT_NE(ReadBytes(cut).error, "") << n << " bytes";
    }
  }
}

}  // namespace
