/*
 * Runs the whole pipeline on small generated pictures and checks the files it leaves behind. The
 * fixture gives a test an empty directory; Run writes the input there, calls RunPipeline and turns
 * a thrown Failure into an error line and status 1. Output then reads the result back, and
 * ParseGreymap splits a greymap into size and raster. A later Run in the same test reuses the same
 * paths, so the output has to be read before the next one.
 */
#include "cli/pipeline.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "cli/command_line.h"
#include "read/read_fixtures.h"

namespace {

namespace fs = std::filesystem;
using namespace fixtures;

// A file that cannot be opened gives "<missing>", so a comparison fails with a readable value and
// a lost file is not taken for an empty one.
std::string Slurp(const fs::path& p) {
  std::FILE* f = std::fopen(p.string().c_str(), "rb");
  if (!f) return "<missing>";
  std::string s;
  char buf[1 << 14];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
  std::fclose(f);
  return s;
}

// The ASSERT returns from Spit alone: the test is marked as failed, but its caller carries on.
void Spit(const fs::path& p, const Bytes& bytes) {
  std::FILE* f = std::fopen(p.string().c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

struct Greymap {
  int width = 0, height = 0;
  std::string raster;
};

// Reads a greymap the way the plug-in does: "P5", comment lines, then one
// line of width, height and maxval, then the raster.
Greymap ParseGreymap(const std::string& file, std::string* why) {
  Greymap g;
  std::size_t at = file.find('\n');
  // Past this check the first newline is known to sit at index 2, so the increment below cannot
  // act on npos.
  if (file.compare(0, 3, "P5\n") != 0) return *why = "no P5 line", g;
  ++at;
  while (at < file.size() && file[at] == '#') at = file.find('\n', at) + 1;
  const std::size_t eol = file.find('\n', at);
  const std::string line = file.substr(at, eol - at);
  int maxval = 0;
  char extra = 0;
  // Exactly three conversions must succeed; a fourth means text after maxval. Rebuilding the line
  // from the numbers also refuses what sscanf lets through, such as double spaces or leading
  // zeros.
  if (std::sscanf(line.c_str(), "%d %d %d%c", &g.width, &g.height, &maxval, &extra) != 3 ||
      maxval != 255 || line != std::to_string(g.width) + " " + std::to_string(g.height) + " 255")
    return *why = "size line '" + line + "'", g;
  g.raster = file.substr(eol + 1);
  if (g.raster.size() != static_cast<std::size_t>(g.width) * g.height)
    *why = "raster of " + std::to_string(g.raster.size()) + " bytes";
  return g;
}

class PipelineTest : public testing::Test {
 protected:
  void SetUp() override {
    // The test's name keeps directories apart when tests run as separate processes in one working
    // directory. Clearing first removes what an interrupted run left.
    dir_ =
        fs::current_path() /
        ("pipeline_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs with `o` on `input`, returning the status; the error line lands in *err.
  int Run(Options o, const Bytes& input, std::string* err = nullptr) {
    // The options come by value, so setting the paths here leaves the caller's copy alone and it
    // can be changed and run again.
    o.input = (dir_ / "in.img").string();
    o.output = (dir_ / "out").string();
    Spit(o.input, input);
    std::string line;
    int status = 0;
    try {
      RunPipeline(o, timings_);
    } catch (const Failure& f) {
      // The newline is added here, so a count of one newline in the error text also shows that
      // FailureLine puts none in.
      line = FailureLine(f) + "\n";
      status = 1;
    }
    // The error text lands beside, as a redirected standard error would.
    const fs::path errPath = dir_ / "err.txt";
    // Written after a success too, then empty, so the directory holds this file after any Run.
    std::FILE* e = std::fopen(errPath.string().c_str(), "wb");
    std::fputs(line.c_str(), e);
    std::fclose(e);
    if (err) *err = Slurp(errPath);
    return status;
  }
  std::string Output() const { return Slurp(dir_ / "out"); }

  fs::path dir_;
  StageTimings timings_;
};

// The width comes from the first row, so the pattern needs at least one row and all rows of equal
// length. '#' becomes 0 (black), any other character 255.
Bytes Pgm(const Pattern& p) {
  std::string head =
      "P5 " + std::to_string(p[0].size()) + " " + std::to_string(p.size()) + " 255\n";
  Bytes b(head.begin(), head.end());
  for (const auto& row : p)
    for (char c : row) b.push_back(c == '#' ? 0 : 255);
  return b;
}

Pattern Filled(int w, int h, char c) {
  return Pattern(static_cast<std::size_t>(h), std::string(static_cast<std::size_t>(w), c));
}

TEST_F(PipelineTest, GreymapHeaderAndSizeAcrossScales) {
  // The rectangle covers columns 8 to 29 and rows 5 to 17, so the middle pixel, column 18 of row
  // 11, is inside it.
  Pattern p = Filled(37, 23, '.');
  for (int y = 5; y < 18; ++y)
    for (int x = 8; x < 30; ++x) p[y][x] = '#';
  // Sizes round to the nearest pixel, halves up, and never fall below 1: at 0.5, 18.5 by 11.5
  // gives 19 by 12; at 0.01, 0.37 by 0.23 gives 1 by 1.
  const struct {
    double scale;
    int width, height;
  } cases[] = {{0.01, 1, 1},  {0.02, 1, 1},     {0.03, 1, 1},  {0.05, 2, 1},  {0.1, 4, 2},
               {0.33, 12, 8}, {0.5, 19, 12},    {1, 37, 23},   {1.5, 56, 35}, {2.37, 88, 55},
               {4, 148, 92},  {7.77, 287, 179}, {10, 370, 230}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scale);
    Options o;
    o.backend = Backend::Greymap;
    o.scale = c.scale;
    std::string err;
    ASSERT_EQ(Run(o, Pgm(p), &err), 0) << err;
    EXPECT_EQ(err, "");
    std::string why;
    const Greymap g = ParseGreymap(Output(), &why);
    EXPECT_EQ(why, "");
    EXPECT_EQ(g.width, c.width);
    EXPECT_EQ(g.height, c.height);
    if (c.scale >= 1) {  // the rectangle's middle is black, the border white
      EXPECT_EQ(static_cast<unsigned char>(g.raster[(g.height / 2) * g.width + g.width / 2]), 0);
      EXPECT_EQ(static_cast<unsigned char>(g.raster[0]), 255);
    }
  }
}

TEST_F(PipelineTest, AllWhiteAndAllBlackPictures) {
  // The grey is the one expected after inversion, so both fills appear with both outcomes.
  const struct {
    char fill;
    bool invert;
    unsigned char grey;
  } cases[] = {{'.', false, 255}, {'#', false, 0}, {'#', true, 255}, {'.', true, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(1, c.fill) + (c.invert ? " inverted" : ""));
    Options o;
    o.backend = Backend::Greymap;
    o.scale = 2;
    o.invert = c.invert;
    ASSERT_EQ(Run(o, Pgm(Filled(70, 9, c.fill))), 0);
    std::string why;
    const Greymap g = ParseGreymap(Output(), &why);
    EXPECT_EQ(why, "");
    EXPECT_EQ(g.width, 140);
    EXPECT_EQ(g.height, 18);
    // Comparing all 2520 bytes also catches a grey fringe along the border.
    EXPECT_EQ(g.raster, std::string(140 * 18, static_cast<char>(c.grey)));

    o.backend = Backend::Svg;
    ASSERT_EQ(Run(o, Pgm(Filled(70, 9, c.fill))), 0);
    const std::string svg = Output();
    EXPECT_THAT(svg, testing::HasSubstr("viewBox=\"0 0 140 18\""));
    // A path must be there exactly when the picture ends up black; a white one gives an SVG
    // without any.
    EXPECT_EQ(svg.find("<path") != std::string::npos, c.grey == 0);
  }
}

TEST_F(PipelineTest, FailuresLeaveTheOutputAsItWasAndOneLine) {
  const Bytes truncated = [] {
    Bytes b = PluginBmp(kPattern);
    b.erase(b.end() - 1);
    return b;
  }();
  // 2^20 by 4096 is 2^32 pixels, over the greymap limit. The expected reason is the size, not
  // missing pixel data, so the size has to be checked first.
  const Bytes huge = [] {
    BmpLayout s;
    s.width = 1 << 20;
    s.height = 4096;
    return BuildBmp(s);
  }();
  const struct {
    const char* name;
    Bytes input;
    const char* why;
  } cases[] = {
      {"truncated", truncated, ": truncated BMP pixel data\n"},
      {"unknown", {'G', 'I', 'F', '8'}, ": unknown image format"},
      {"greymap too large", huge, ": greymap of 1048576x4096 would pass 2^31 - 1 bytes\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Rewritten for each case, so one that damaged the file cannot affect the next.
    Spit(dir_ / "out", {'o', 'l', 'd'});  // an earlier run's output, kept
    Options o;
    o.backend = Backend::Greymap;
    std::string err;
    EXPECT_EQ(Run(o, c.input, &err), 1);
    EXPECT_THAT(err, testing::StartsWith("quilvex: " + (dir_ / "in.img").string() + ": "));
    EXPECT_THAT(err, testing::HasSubstr(c.why));
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    EXPECT_EQ(Output(), "old");
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++entries;
    EXPECT_EQ(entries, 3);  // input, error text and the old output: no temporary file
  }
}

TEST_F(PipelineTest, TimingsCoverEveryStage) {
  Options o;
  o.backend = Backend::Greymap;
  o.scale = 3;
  // 200 by 100 at scale 3 writes 600 by 300 pixels. The times must be above zero, so a clock too
  // coarse to see a stage would fail this test.
  ASSERT_EQ(Run(o, PluginBmp(Filled(200, 100, '#'))), 0);
  EXPECT_GT(timings_.read, 0);
  EXPECT_GT(timings_.trace, 0);
  EXPECT_GT(timings_.write, 0);
}

}  // namespace
