/*
 * Feeds argument lists straight to ParseHostOptions and checks either the HostOptions it fills or
 * the error text it leaves. Accepted lines are checked by the fields they set, help requests by
 * the help flag, and refused lines by a false return together with a message. In the tables of
 * cases, options and error are made anew for every entry, so no state passes from one to the next.
 */
#include "options.h"

#include <gtest/gtest.h>

namespace {

TEST(OptionsTest, ReadsEveryOption) {
  HostOptions options;
  std::string error;
  // The two --track options stand apart, so this also shows that repeats add up in the order
  // given. A lone "-" is taken as a path, not as an unknown option.
  ASSERT_TRUE(ParseHostOptions({"--track", "scale=-5", "--saving", "--max", "640x480", "--report",
                                "r.json", "--quiet", "--track", "turdsize=7", "--table", "t.json",
                                "--rename-track", "scale=Scale", "p.auf", "-", "-"},
                               &options, &error))
      << error;
  EXPECT_EQ(options.trackValues,
            (std::vector<std::pair<std::string, int>>{{"scale", -5}, {"turdsize", 7}}));
  EXPECT_EQ(options.renames,
            (std::vector<std::pair<std::string, std::string>>{{"scale", "Scale"}}));
  EXPECT_TRUE(options.saving);
  EXPECT_TRUE(options.quiet);
  EXPECT_EQ(options.maxWidth, 640);
  EXPECT_EQ(options.maxHeight, 480);
  EXPECT_EQ(options.reportPath, "r.json");
  EXPECT_EQ(options.tablePath, "t.json");
  EXPECT_EQ(options.pluginPath, "p.auf");
  EXPECT_EQ(options.inputPath, "-");
  EXPECT_EQ(options.outputPath, "-");

  // A fresh object, because the fields of the first are already set; without --max the width stays
  // 0.
  HostOptions plain;
  ASSERT_TRUE(ParseHostOptions({"p.auf", "in.bmp", "out.bmp"}, &plain, &error));
  EXPECT_FALSE(plain.saving);
  EXPECT_EQ(plain.maxWidth, 0);
}

TEST(OptionsTest, HelpNeedsNothingElse) {
  // Each list lacks paths that a normal run needs, yet must pass because help is asked for.
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"--help"}, {"-h"}, {"p.auf", "--help"}, {"--track", "scale=5", "--help", "p"}}) {
    HostOptions options;
    std::string error;
    EXPECT_TRUE(ParseHostOptions(arguments, &options, &error)) << arguments[0] << ": " << error;
    EXPECT_TRUE(options.help) << arguments[0];
  }
  HostOptions options;
  std::string error;
  ASSERT_TRUE(ParseHostOptions({"p.auf", "in.bmp", "out.bmp"}, &options, &error));
  EXPECT_FALSE(options.help);
}

TEST(OptionsTest, RefusesBadCommandLines) {
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus", "p", "i", "o"},
      {"p", "i"},
      {"p", "i", "o", "extra"},
      {"--track", "scale", "p", "i", "o"},
      {"--track", "scale=1.5", "p", "i", "o"},
      {"--track", "scale=99999999999", "p", "i", "o"},
      {"--max", "640", "p", "i", "o"},
      {"--max", "0x480", "p", "i", "o"},
      {"--max", "640x40000", "p", "i", "o"},
      {"--rename-track", "scale", "p", "i", "o"},
      {"p", "i", "o", "--report"},
  };
  for (const auto& arguments : cases) {
    HostOptions options;
    std::string error;
    // The failure text prints arguments[1], so every case needs at least two words.
    EXPECT_FALSE(ParseHostOptions(arguments, &options, &error))
        << arguments[0] << " " << arguments[1];
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
