/*
 * Runs the greymap writer on small hand-built pictures and checks the bytes it leaves in a file,
 * along with the size rule that decides how many there are. WriteToString renders into a scratch
 * file and hands back its whole content, so header and raster are compared as one string. The size
 * test needs no file, and the failure test opens its own stream because it wants the exception
 * that WriteToString would record as a test failure.
 */
#include "render/greymap.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "failure.h"
#include "greymap_size.h"
#include "render/render_shapes.h"

namespace {

using namespace render_shapes;

// A file named after the test: the Windows runtime's tmpfile() names clash
// between test processes running side by side.
std::string WriteToString(const Tracing& t, const GreymapOptions& o) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = std::string("greymap_") + info->name() + ".pgm";
  // Binary mode keeps raster bytes equal to a newline from being translated, and the plus lets the
  // same stream be read back after the rewind.
  std::FILE* f = std::fopen(name.c_str(), "w+b");
  if (f == nullptr) {
    ADD_FAILURE() << "cannot create " << name;
    return {};
  }
  // A throw is recorded here and goes no further, so the file is still closed and removed.
  EXPECT_NO_THROW(WriteGreymap(t, o, f));
  std::string bytes;
  std::rewind(f);
  char buf[65536];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
  std::fclose(f);
  std::remove(name.c_str());
  return bytes;
}

TEST(Greymap, SizeIsTheRoundedScaledSizeAndNeverZero) {
  struct Case {
    int w, h;
    double scale;
    int wantW, wantH;
  };
  // Halves round up: 7x9 at 1.5 is 10.5 by 13.5 and gives 11x14. A side that would round to 0
  // becomes 1, even for a 0x0 picture.
  const Case cases[] = {
      {1920, 1080, 1.0, 1920, 1080},
      {1920, 1080, 10.0, 19200, 10800},
      {1920, 1080, 0.01, 19, 11},
      {1920, 1080, 0.37, 710, 400},
      {3, 5, 0.5, 2, 3},
      {1, 1, 0.01, 1, 1},
      {0, 0, 4.0, 1, 1},
      {640, 480, 2.5, 1600, 1200},
      {7, 9, 1.5, 11, 14},
      {100, 33, 0.03, 3, 1},
  };
  for (const Case& c : cases) {
    int w = -1, h = -1;
    GreymapSize(c.w, c.h, c.scale, &w, &h);
    EXPECT_EQ(w, c.wantW) << c.w << "x" << c.h << " at " << c.scale;
    EXPECT_EQ(h, c.wantH) << c.w << "x" << c.h << " at " << c.scale;
  }
}

TEST(Greymap, HeaderIsOneLineAndTheRasterFollowsWhole) {
  const Tracing t = Picture(37, 23, {Polygon(Rect(3, 2, 30, 20)), Disc(18, 11, 6, -1)});
  for (double scale : {0.01, 0.1, 0.37, 1.0, 2.5, 4.0, 10.0}) {
    SCOPED_TRACE(scale);
    GreymapOptions o;
    o.scale = scale;
    o.threads = 4;
    const std::string bytes = WriteToString(t, o);
    int w = 0, h = 0;
    GreymapSize(37, 23, scale, &w, &h);
    const std::string header = "P5\n" + std::to_string(w) + " " + std::to_string(h) + " 255\n";
    ASSERT_GE(bytes.size(), header.size());
    EXPECT_EQ(bytes.substr(0, header.size()), header);
    EXPECT_EQ(bytes.size(), header.size() + static_cast<std::size_t>(w) * h);
  }
}

TEST(Greymap, RasterRowsRunTopToBottom) {
  // Black top half, white bottom half, at scale 1 and gamma 1.
  const Tracing t = Picture(5, 4, {Polygon(Rect(0, 0, 5, 2))});
  GreymapOptions o;
  o.gamma = 1;
  const std::string bytes = WriteToString(t, o);
  const std::string header = "P5\n5 4 255\n";
  ASSERT_EQ(bytes.size(), header.size() + 20);
  const std::string raster = bytes.substr(header.size());
  // Two black rows of five pixels come first as 0 bytes, then two white rows as 255.
  EXPECT_EQ(raster, std::string(10, '\0') + std::string(10, '\xff'));
}

TEST(Greymap, WriteFailureIsReported) {
  // A stream open for reading only refuses every write.
  const std::string path = testing::TempDir() + "greymap_readonly.pgm";
  // Creates the file first, since opening for reading fails when none exists.
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  GreymapOptions o;
  EXPECT_THAT([&] { WriteGreymap(Picture(50, 50, {Polygon(Rect(1, 1, 9, 9))}), o, f); },
              testing::ThrowsMessage<Failure>(testing::StartsWith("write failed: ")));
  std::fclose(f);
  std::remove(path.c_str());
}

}  // namespace
