/*
 * Saves BMP and PGM bytes to files in the working directory, reads them back by path with
 * ReadImageFile, and compares the bitmap with the pattern they encode or the error with the
 * expected reason. A missing path and a directory are tried as well. The error text is empty on
 * success, so it is asserted before the bitmap is compared.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>

#include "read_fixtures.h"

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

// The fixed seed makes the picture repeatable, so a failure can be reproduced from the three
// arguments alone.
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
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"plug-in BMP", PluginBmp(p)},
      {"24-bit BMP",
       [&] {
         BmpSpec s;
         s.width = 301;
         s.height = 217;
         // Foreground is encoded as black and background as white, so each pixel lies at an
         // extreme and its side of the threshold is not in doubt.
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
    const ReadResult r = ReadImageFile(path, {});
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(Rows(r.bitmap), p);
    std::remove(path.c_str());
  }
}

TEST(ReadImage, UnreadableInputsGiveTheSystemsReason) {
  EXPECT_THAT(ReadImageFile("no/such/picture.bmp", {}).error,
              testing::HasSubstr("No such file or directory"));
  std::filesystem::create_directory("read_image_dir.bmp");
  EXPECT_EQ(ReadImageFile("read_image_dir.bmp", {}).error, "is a directory");
  std::filesystem::remove("read_image_dir.bmp");
  const Bytes cut = [] {
    Bytes b = PluginBmp(kPattern);
    // Only the tail goes, so the headers still promise the full picture and the loss shows up
    // while reading pixels.
    b.erase(b.end() - 3, b.end());
    return b;
  }();
  const std::string path = WriteFile("read_image_cut.bmp", cut);
  EXPECT_EQ(ReadImageFile(path, {}).error, "truncated BMP pixel data");
  std::remove(path.c_str());
}

TEST(ReadImage, FormatIsRecognisedByContentNotName) {
  // The name says PNG but the content is a BMP, so a reader that went by the extension would fail
  // here.
  const std::string path = WriteFile("looks_like.png", PluginBmp(kPattern));
  const ReadResult r = ReadImageFile(path, {});
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(Rows(r.bitmap), kPattern);
  std::remove(path.c_str());
}

}  // namespace
