#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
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
    const ReadResult r = ReadImageFile(path, {});
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(Rows(r.bitmap), p);
    std::remove(path.c_str());
  }
}

#ifndef _WIN32
// A pipe has no size to check against: the readers must find the end
// themselves, and must not mistake it for a picture.
ReadResult ReadThroughPipe(const Bytes& bytes) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  std::thread writer([&] {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = write(fds[1], bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    close(fds[1]);
  });
  std::FILE* f = fdopen(fds[0], "rb");
  ByteSource source = ByteSource::FromFile(f);
  EXPECT_EQ(source.Remaining(), -1);
  ReadResult r = ReadImage(source, {});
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
    const Bytes cut(c.bytes.begin(), c.bytes.end() - 100);
    EXPECT_NE(ReadThroughPipe(cut).error, "");
  }
}
#endif

TEST(ReadImage, UnreadableInputsGiveTheSystemsReason) {
  EXPECT_THAT(ReadImageFile("no/such/picture.bmp", {}).error,
              testing::HasSubstr("No such file or directory"));
  std::filesystem::create_directory("read_image_dir.bmp");
  EXPECT_EQ(ReadImageFile("read_image_dir.bmp", {}).error, "is a directory");
  std::filesystem::remove("read_image_dir.bmp");
  const Bytes cut = [] {
    Bytes b = PluginBmp(kPattern);
    b.erase(b.end() - 3, b.end());
    return b;
  }();
  const std::string path = WriteFile("read_image_cut.bmp", cut);
  EXPECT_EQ(ReadImageFile(path, {}).error, "truncated BMP pixel data");
  std::remove(path.c_str());
}

TEST(ReadImage, FormatIsRecognisedByContentNotName) {
  const std::string path = WriteFile("looks_like.png", PluginBmp(kPattern));
  const ReadResult r = ReadImageFile(path, {});
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(Rows(r.bitmap), kPattern);
  std::remove(path.c_str());
}

}  // namespace
