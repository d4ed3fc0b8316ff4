/*
 * Reads pictures from files, pipes and byte buffers and compares the result with the pattern or
 * colours the bytes were encoded from. A test builds its input in memory and passes it through
 * ReadPath, ReadBytes or ReadThroughPipe, which turn a thrown Failure into the error text of a
 * ReadResult, empty on success. Input files go to the working directory under fixed names and are
 * removed after the read. The pipe tests use POSIX calls and are left out on Windows.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <future>
#include <random>
#include <thread>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "read/read_fixtures.h"

namespace {

using namespace fixtures;

std::string WriteFile(const std::string& name, const Bytes& bytes) {
  std::FILE* f = std::fopen(name.c_str(), "wb");
  EXPECT_NE(f, nullptr);
  if (f) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  return name;
}

// Takes the low bit of one generator draw per pixel, row by row. The standard fixes the output of
// mt19937 for a given seed, so the picture is the same on every platform, which a distribution
// object would not promise.
Pattern RandomPattern(int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  Pattern p(static_cast<std::size_t>(h), std::string(static_cast<std::size_t>(w), '.'));
  for (auto& row : p)
    for (char& c : row) c = (rng() & 1) ? '#' : '.';
  return p;
}

TEST(ReadImage, FilesMatchMemoryAcrossBufferBoundaries) {
  // Larger than the reader's buffer, so rows straddle refills and big reads
  // bypass the buffer.
  const Pattern p = RandomPattern(301, 217, 7);
  // At 301 by 217 the plug-in BMP takes 54 + 301 * 217 * 4 = 261322 bytes. A 24-bit row is 903
  // bytes padded to 904, so the odd width tests the padding as well.
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"plug-in BMP", PluginBmp(p)},
      {"24-bit BMP",
       [&] {
         BmpLayout s;
         s.width = 301;
         s.height = 217;
         s.pixels = EncodeRows(p, 24, 0, 0xFFFFFF);
         return BuildBmp(s);
       }()},
      {"PGM",
       [&] {
         std::string head = "P5 301 217 255\n";
         Bytes b(head.begin(), head.end());
         for (const auto& row : p)
           for (char c : row) b.push_back(c == '#' ? 0 : 255);
         return b;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = WriteFile("read_image_test.bin", c.bytes);
    const ReadResult r = ReadPath(path, {});
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(Rows(r.bitmap), p);
    std::remove(path.c_str());
  }
}

#ifndef _WIN32
// A pipe has no size to check against: the readers must find the end
// themselves, and must not mistake it for a picture.
ReadResult ReadThroughPipe(const Bytes& bytes) {
  // The bytes are written from a second thread because a pipe holds a limited amount: writing a
  // large picture here before reading starts would block for ever.
  int fds[2];
  if (pipe(fds) != 0) return {};
  std::thread writer([&] {
    std::size_t done = 0;
    while (done < bytes.size()) {
      // write may take fewer bytes than asked, so the loop goes on from what was accepted.
      const ssize_t n = write(fds[1], bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    // Closing the write end is what gives the reader its end of file.
    close(fds[1]);
  });
  std::FILE* f = fdopen(fds[0], "rb");
  InputBytes source = InputBytes::FromFile(f);
  EXPECT_EQ(source.Remaining(), -1);
  ReadResult r = Catching([&] { return ReadImage(source, {}); });
  // This comes before the join: a reader that stops early leaves the pipe undrained, and joining
  // first would then wait on a writer blocked in write.
  std::fclose(f);
  writer.join();
  return r;
}

TEST(ReadImage, PipesOfUnknownLength) {
  const Pattern p = RandomPattern(301, 217, 3);
  Bytes png;
  for (const auto& row : p)
    for (char c : row) png.push_back(c == '#' ? 0 : 255);
  const struct {
    const char* name;
    Bytes bytes;
  } whole[] = {{"BMP", PluginBmp(p)}, {"PNG", BuildPng(301, 217, 0, png)}};
  for (const auto& c : whole) {
    SCOPED_TRACE(c.name);
    const ReadResult r = ReadThroughPipe(c.bytes);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(Rows(r.bitmap), p);
    // The BMP loses the last 25 pixels of its final stored row. The PNG loses its 12-byte IEND
    // chunk, both checksums of the image data and 80 raster bytes.
    const Bytes cut(c.bytes.begin(), c.bytes.end() - 100);
    EXPECT_NE(ReadThroughPipe(cut).error, "");
  }
}

// Endless white space or comments where a PNM header should end are refused
// once the header passes its bound, without waiting for the pipe to end.
TEST(ReadImage, AnEndlessPnmHeaderOnAPipeIsRefused) {
  std::signal(SIGPIPE, SIG_IGN);  // the writer finds the pipe closed when the reader is done
  for (const char* filler : {" ", "\n", "# a comment\n"}) {
    SCOPED_TRACE(filler);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Stops the writer between writes. A writer blocked on a full pipe doesn't see it, so the read
    // end must also be closed before the join.
    std::atomic<bool> done{false};
    std::thread writer([&] {
      const std::string p5 = "P5\n";
      std::string chunk;
      while (chunk.size() < 4096) chunk += filler;
      bool ok = write(fds[1], p5.data(), p5.size()) > 0;
      while (ok && !done) ok = write(fds[1], chunk.data(), chunk.size()) > 0;
      close(fds[1]);
    });
    std::FILE* f = fdopen(fds[0], "rb");
    InputBytes source = InputBytes::FromFile(f);
    // Reading on its own thread lets the test give up after a time limit. The task holds source by
    // reference, so it has to finish before source goes out of scope.
    auto read = std::async(std::launch::async,
                           [&] { return Catching([&] { return ReadImage(source, {}); }); });
    const bool returned = read.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    done = true;
    if (!returned) {
      ADD_FAILURE() << "the reader is still waiting";
      std::fclose(f);  // ends the writer, then the reader
      writer.join();
      read.wait();
      continue;
    }
    // get comes before fclose because the reader still uses f until its result is ready.
    EXPECT_EQ(read.get().error, "PNM header passes 1048576 bytes");
    std::fclose(f);
    writer.join();
  }
}
#endif

TEST(ReadImage, UnreadableInputsGiveTheSystemsReason) {
  EXPECT_THAT(ReadPath("no/such/picture.bmp", {}).error,
              testing::HasSubstr("No such file or directory"));
  std::filesystem::create_directory("read_image_dir.bmp");
  EXPECT_EQ(ReadPath("read_image_dir.bmp", {}).error, "is a directory");
  std::filesystem::remove("read_image_dir.bmp");
  const Bytes cut = [] {
    Bytes b = PluginBmp(kPattern);
    // The pixel data is 3 rows of 20 bytes. Cutting it from 60 to 57 leaves the headers whole, so
    // only the raster can be at fault.
    b.erase(b.end() - 3, b.end());
    return b;
  }();
  const std::string path = WriteFile("read_image_cut.bmp", cut);
  EXPECT_EQ(ReadPath(path, {}).error, "truncated BMP pixel data");
  std::remove(path.c_str());
}

TEST(ReadImage, FormatIsRecognisedByContentNotName) {
  const std::string path = WriteFile("looks_like.png", PluginBmp(kPattern));
  const ReadResult r = ReadPath(path, {});
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(Rows(r.bitmap), kPattern);
  std::remove(path.c_str());
}

}  // namespace

namespace {

// A row of colours crossing a 64-pixel word, with greys either side of the
// threshold and channels that weigh differently.
std::vector<std::array<std::uint8_t, 3>> LumaColours() {
  // The blue channel falls from 255 to 255 - 69 * 3 = 48, so it doesn't wrap below zero; red and
  // green wrap at 256.
  std::vector<std::array<std::uint8_t, 3>> c;
  for (int x = 0; x < 70; ++x)
    c.push_back({static_cast<std::uint8_t>(x * 37 % 256), static_cast<std::uint8_t>(x * 11 % 256),
                 static_cast<std::uint8_t>(255 - x * 3)});
  return c;
}

// The tiny addend makes a sum that should be exactly one half round up even if floating point
// leaves it just below. For {37, 11, 252} the sum is 11.063 + 6.457 + 28.728 = 46.248, giving 46.
std::uint8_t ExpectedLuma(const std::array<std::uint8_t, 3>& c) {
  return static_cast<std::uint8_t>(std::lround(0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2] + 1e-9));
}

Bytes PpmOf(const std::vector<std::array<std::uint8_t, 3>>& colours) {
  const std::string header = "P6\n" + std::to_string(colours.size()) + " 1\n255\n";
  Bytes b(header.begin(), header.end());
  for (const auto& c : colours) b.insert(b.end(), c.begin(), c.end());
  return b;
}

// With 8 bits each colour gets its own palette entry and pixel x is index x, so at most 256
// colours fit.
Bytes BmpOf(const std::vector<std::array<std::uint8_t, 3>>& colours, int bpp) {
  BmpLayout l;
  l.width = static_cast<std::int32_t>(colours.size());
  l.height = 1;
  l.bpp = static_cast<std::uint16_t>(bpp);
  if (bpp == 8) {
    l.palette.assign(colours.begin(), colours.end());
    l.colorsUsed = static_cast<std::uint32_t>(colours.size());
  }
  for (std::size_t x = 0; x < colours.size(); ++x) {
    const auto& c = colours[x];
    if (bpp == 8) l.pixels.push_back(static_cast<std::uint8_t>(x));
    if (bpp >= 24) l.pixels.insert(l.pixels.end(), {c[2], c[1], c[0]});
    if (bpp == 32) l.pixels.push_back(0);
  }
  // Padding the whole array pads the row because there is only one: 70 pixels take 210 bytes at 24
  // bits, padded to 212, and 70 at 8 bits, padded to 72.
  l.pixels.resize((l.pixels.size() + 3) / 4 * 4, 0);
  return BuildBmp(l);
}

}  // namespace

TEST(ReadImage, KeepsEachPixelsLumaBesideTheUnchangedBitmap) {
  const auto colours = LumaColours();
  Bytes rgb;
  for (const auto& c : colours) rgb.insert(rgb.end(), c.begin(), c.end());
  const struct {
    const char* what;
    Bytes file;
  } cases[] = {
      {"PPM", PpmOf(colours)},
      {"24-bit BMP", BmpOf(colours, 24)},
      {"32-bit BMP, the plug-in's", BmpOf(colours, 32)},
      {"8-bit palette BMP", BmpOf(colours, 8)},
      {"RGB PNG", BuildPng(static_cast<int>(colours.size()), 1, 2, rgb)},
  };
  std::vector<std::uint8_t> expected;
  for (const auto& c : colours) expected.push_back(ExpectedLuma(c));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ReadOptions keep;
    keep.keepLuma = true;
    const ReadResult with = ReadBytes(c.file, keep), without = ReadBytes(c.file);
    ASSERT_EQ(with.error, "");
    EXPECT_EQ(with.luma, expected);
    EXPECT_TRUE(without.luma.empty());
    EXPECT_EQ(with.bitmap.words, without.bitmap.words);
  }
}

// Partly transparent pixels are seen over white alike in a BMP that declares
// an alpha mask and in a PNG: the same bitmaps and the same lumas.
TEST(ReadImage, AlphaReadsAlikeInBmpAndPng) {
  const auto colours = LumaColours();
  Bytes rgba;
  BmpLayout v5;
  v5.headerSize = 124;
  v5.width = static_cast<std::int32_t>(colours.size());
  v5.height = 1;
  v5.bpp = 32;
  v5.compression = 3;
  v5.masks = {0xFF0000, 0xFF00, 0xFF};
  v5.alphaMask = 0xFF000000;
  for (std::size_t x = 0; x < colours.size(); ++x) {
    const auto& c = colours[x];
    // The first pixel is fully transparent and the second opaque. The others are all partial,
    // since x * 53 % 256 is neither 0 nor 255 for x from 2 to 69; x = 2 gives 106.
    const std::uint8_t a = x == 0 ? 0 : x == 1 ? 255 : static_cast<std::uint8_t>(x * 53 % 256);
    rgba.insert(rgba.end(), {c[0], c[1], c[2], a});
    v5.pixels.insert(v5.pixels.end(), {c[2], c[1], c[0], a});
  }
  const Bytes png = BuildPng(static_cast<int>(colours.size()), 1, 6, rgba), bmp = BuildBmp(v5);
  for (double k : {0.3, 0.5, 0.7}) {
    SCOPED_TRACE(k);
    ReadOptions keep;
    keep.keepLuma = true;
    keep.blacklevel = k;
    const ReadResult fromPng = ReadBytes(png, keep), fromBmp = ReadBytes(bmp, keep);
    // A failed BMP read has an empty luma, which the indexing below must not reach.
    ASSERT_EQ(fromBmp.error, "");
    EXPECT_EQ(fromBmp.luma, fromPng.luma);
    EXPECT_EQ(Rows(fromBmp.bitmap), Rows(fromPng.bitmap));
    EXPECT_EQ(fromBmp.luma[0], 255);  // transparent: white
    EXPECT_EQ(fromBmp.luma[1], ExpectedLuma(colours[1]));
  }
}

TEST(ReadImage, LumaOfOtherDepthsAndUnwrittenPixels) {
  ReadOptions keep;
  keep.keepLuma = true;
  // 16-bit samples round to the nearest of 256 levels.
  const std::string pgm16 = "P5 3 1 1000\n";
  // A maxval above 255 means two bytes per sample, high byte first. 502 is stored as 1, 246 and
  // scales to 502 * 255 / 1000 = 128.01, so 128.
  Bytes wide(pgm16.begin(), pgm16.end());
  for (int v : {0, 502, 1000})
    wide.insert(wide.end(),
                {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v & 255)});
  EXPECT_EQ(ReadBytes(wide, keep).luma, (std::vector<std::uint8_t>{0, 128, 255}));
  // Bitmaps are black and white; plain samples read as raw ones do.
  const std::string pbm = "P1 3 1 1 0 1", pgm = "P2 3 1 4 0 1 4";
  EXPECT_EQ(ReadBytes(Bytes(pbm.begin(), pbm.end()), keep).luma,
            (std::vector<std::uint8_t>{0, 255, 0}));
  EXPECT_EQ(ReadBytes(Bytes(pgm.begin(), pgm.end()), keep).luma,
            (std::vector<std::uint8_t>{0, 64, 255}));
  // Run-length pixels that no run writes are white.
  BmpLayout rle;
  rle.width = 4;
  rle.height = 1;
  rle.bpp = 8;
  rle.compression = 1;
  // Neither entry is white, so the 255s expected below can't come from the palette; filling the
  // gap with colour 0 would give 10.
  rle.palette = {{10, 10, 10}, {200, 200, 200}};
  rle.colorsUsed = 2;
  rle.pixels = {2, 1, 0, 1};  // two pixels of colour 1, end of bitmap
  EXPECT_EQ(ReadBytes(BuildBmp(rle), keep).luma, (std::vector<std::uint8_t>{200, 200, 255, 255}));
}
