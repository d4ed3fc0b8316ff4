#include "cli/options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/command_line.h"
#include "read/image.h"

namespace {

// The options, or the line printed for the failure.
struct ParsedOptions {
  // Holds just its defaults when error is set, because the assignment in Parse never takes place
  // once the parser has thrown.
  Options options;
  std::string error;
};

ParsedOptions Parse(std::vector<std::string> args) {
  // The parser expects the program name first, as main receives it. args is a copy, so the
  // caller's list stays as it was.
  args.insert(args.begin(), "quilvex");
  ParsedOptions p;
  try {
    // Only Failure is caught below. Any other exception leaves Parse and fails the test that
    // called it.
    p.options = ParseCommandLine(args);
  } catch (const Failure& f) {
    p.error = FailureLine(f);
  }
  return p;
}

TEST(ParseCommandLine, DefaultsFollowTheUsage) {
  const ParsedOptions p = Parse({});
  // Checked first and with ASSERT: after a failure the values below would be those of an untouched
  // Options and might match by chance.
  ASSERT_EQ(p.error, "");
  const Options& o = p.options;
  // A single "-" stands for the standard input here and for the standard output in the next check.
  EXPECT_EQ(o.input, "-");
  EXPECT_EQ(o.output, "-");
  EXPECT_EQ(o.backend, Backend::Svg);
  EXPECT_EQ(o.scale, 1.0);
  EXPECT_EQ(o.trace.turdsize, 2);
  EXPECT_EQ(o.trace.alphamax, 1.0);
  EXPECT_EQ(o.trace.opttolerance, 0.2);
  EXPECT_EQ(o.trace.turnPolicy, TurnPolicy::Minority);
  EXPECT_EQ(o.blacklevel, 0.5);
  EXPECT_FALSE(o.invert);
  EXPECT_EQ(o.gamma, 2.2);
  EXPECT_EQ(o.threads, 0);
}

TEST(ParseCommandLine, PluginCommandLineAtEveryTrackbarLimit) {
  const struct {
    // Kept as text, in the number of decimals the plug-in writes, because the spelling is what is
    // being tested: "10.00" must be read like 10.
    const char *scale, *turdsize, *alphamax, *opttolerance;
  } limits[] = {{"0.01", "0", "0.0", "0.0"},
                {"10.00", "100", "10.0", "10.0"},
                {"1.00", "2", "1.0", "0.2"},
                {"0.01", "100", "0.0", "10.0"}};
  for (const auto& l : limits) {
    SCOPED_TRACE(l.scale);
    const ParsedOptions p = Parse(
        {"--scale", l.scale, "--turdsize", l.turdsize, "--alphamax", l.alphamax, "--opttolerance",
         l.opttolerance, "__tmp_quilvex_in__.bmp", "-g", "-o", "__tmp_quilvex_out__.pgm"});
    ASSERT_EQ(p.error, "");
    // Compared exactly: the parser must arrive at the same double as std::stod does for this text.
    EXPECT_EQ(p.options.scale, std::stod(l.scale));
    EXPECT_EQ(p.options.trace.turdsize, std::stoi(l.turdsize));
    EXPECT_EQ(p.options.trace.alphamax, std::stod(l.alphamax));
    EXPECT_EQ(p.options.trace.opttolerance, std::stod(l.opttolerance));
    EXPECT_EQ(p.options.input, "__tmp_quilvex_in__.bmp");
    EXPECT_EQ(p.options.output, "__tmp_quilvex_out__.pgm");
    EXPECT_EQ(p.options.backend, Backend::Greymap);
  }
}

TEST(ParseCommandLine, ShortLongAttachedAndClusteredForms) {
  // One set of options in four spellings: separate values, values after "=", values attached to
  // short letters, and a mixed order with the input first. In "-igo" the letters i and g take no
  // value and o takes the next argument. "--" ends the options. The last form also spells numbers
  // as ".5" and "3e-1" and puts -s before -g, so the later format has to win.
  const std::vector<std::vector<std::string>> forms = {
      {"-t", "5",  "-a", "0.5", "-O",      "0.3",     "-k",  "0.4",     "-z", "black", "-j",
       "3",  "-i", "-g", "-o",  "out.pgm", "--gamma", "1.5", "--scale", "2",  "in.bmp"},
      {"--turdsize=5", "--alphamax=0.5", "--opttolerance=0.3", "--blacklevel=0.4",
       "--turnpolicy=black", "--threads=3", "--invert", "--greymap", "--output=out.pgm",
       "--gamma=1.5", "--scale=2", "in.bmp"},
      {"-t5", "-a0.5", "-O0.3", "-k0.4", "-zblack", "-j3", "-igo", "out.pgm", "--gamma", "1.5",
       "--scale", "2", "--", "in.bmp"},
      {"in.bmp",   "-s",      "-g",      "-t",  "5",       "-a", ".5", "-O",
       "3e-1",     "-k",      "0.4",     "-z",  "black",   "-j", "3",  "-i",
       "--output", "out.pgm", "--gamma", "1.5", "--scale", "2.0"},
  };
  for (const auto& args : forms) {
    SCOPED_TRACE(args[0]);
    const ParsedOptions p = Parse(args);
    // Each form must parse without error before its values are compared, or the checks below would
    // only describe the defaults.
    ASSERT_EQ(p.error, "");
    const Options& o = p.options;
    EXPECT_EQ(o.trace.turdsize, 5);
    EXPECT_EQ(o.trace.alphamax, 0.5);
    // Allows a difference of a few units in the last place, where the other numbers must match
    // exactly.
    EXPECT_DOUBLE_EQ(o.trace.opttolerance, 0.3);
    EXPECT_EQ(o.blacklevel, 0.4);
    EXPECT_EQ(o.trace.turnPolicy, TurnPolicy::Black);
    EXPECT_EQ(o.threads, 3);
    EXPECT_TRUE(o.invert);
    EXPECT_EQ(o.backend, Backend::Greymap);
    EXPECT_EQ(o.output, "out.pgm");
    EXPECT_EQ(o.gamma, 1.5);
    EXPECT_EQ(o.scale, 2.0);
    EXPECT_EQ(o.input, "in.bmp");
  }
}

TEST(ParseCommandLine, TurnPoliciesAndStreams) {
  const std::pair<const char*, TurnPolicy> policies[] = {
      {"minority", TurnPolicy::Minority}, {"majority", TurnPolicy::Majority},
      {"black", TurnPolicy::Black},       {"white", TurnPolicy::White},
      {"left", TurnPolicy::Left},         {"right", TurnPolicy::Right}};
  for (const auto& [word, policy] : policies)
    EXPECT_EQ(Parse({"--turnpolicy", word}).options.trace.turnPolicy, policy) << word;
  // A lone "-" is taken as a name, although it begins like an option, both in the input's place
  // and as the value of -o.
  const ParsedOptions p = Parse({"-", "-o", "-"});
  EXPECT_EQ(p.error, "");
  EXPECT_EQ(p.options.input, "-");
  EXPECT_EQ(p.options.output, "-");
  // After "--" a leading dash has no special meaning, which is the way to name such a file.
  EXPECT_EQ(Parse({"--", "-odd-name.bmp"}).options.input, "-odd-name.bmp");
  EXPECT_TRUE(Parse({"-h"}).options.help);
  // A plus sign may stand before any number.
  const ParsedOptions plus = Parse({"--scale", "+2", "-t", "+3", "-a", "+0.5", "--threads=+2"});
  // The sign is accepted for fractions and whole numbers, in a separate value and after "=". Only
  // one is allowed: "++2" and "+-2" are among the refused values in the next test.
  EXPECT_EQ(plus.error, "");
  EXPECT_EQ(plus.options.scale, 2);
  EXPECT_EQ(plus.options.trace.turdsize, 3);
  EXPECT_EQ(plus.options.trace.alphamax, 0.5);
  EXPECT_EQ(plus.options.threads, 2);
  // Too small to hold is 0.
  EXPECT_EQ(Parse({"-O", "1e-400"}).options.trace.opttolerance, 0);
  EXPECT_TRUE(Parse({"--version"}).options.version);
}

TEST(ParseCommandLine, TheFormatFollowsTheOutputsExtensionUnlessAnOptionNamesOne) {
  const struct {
    std::vector<std::string> args;
    Backend backend;
    const char* warning;  // "" for none
  } cases[] = {
      {{"-o", "out.pgm"}, Backend::Greymap, ""},
      {{"-o", "dir.svg/OUT.PNM"}, Backend::Greymap, ""},
      {{"-o", "out.Svg"}, Backend::Svg, ""},
      {{"-o", "out.png"}, Backend::Svg, ""},  // no backend of its own: SVG, as without -o
      {{"-o", "pgm"}, Backend::Svg, ""},
      {{"-o", ".pgm"}, Backend::Svg, ""},
      {{"-o", "out.pgm/x"}, Backend::Svg, ""},
      {{}, Backend::Svg, ""},
      {{"-g"}, Backend::Greymap, ""},
      {{"-g", "-o", "out"}, Backend::Greymap, ""},
      {{"-g", "-o", "out.pnm"}, Backend::Greymap, ""},
      {{"-s", "-o", "out.svg"}, Backend::Svg, ""},
      {{"-o", "out.pgm", "-s"},
       Backend::Svg,
       "warning: writing SVG as -s asks, though the name ends in .pgm"},
      {{"--greymap", "-o", "out.png"},
       Backend::Greymap,
       "warning: writing a greymap (PGM) as --greymap asks, though the name ends in .png"},
      {{"-ig", "-o", "out.svg"},
       Backend::Greymap,
       "warning: writing a greymap (PGM) as -g asks, though the name ends in .svg"},
      {{"-g", "--svg", "-o", "out.pgm"},
       Backend::Svg,
       "warning: writing SVG as --svg asks, though the name ends in .pgm"},
      // The plug-in's own command line stays silent.
      {{"--scale", "1.00", "__tmp_quilvex_in__.bmp", "-g", "-o", "__tmp_quilvex_out__.pgm"},
       Backend::Greymap,
       ""},
  };
  for (const auto& c : cases) {
    const std::string line = testing::PrintToString(c.args);
    SCOPED_TRACE(line);
    const ParsedOptions p = Parse(c.args);
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.options.backend, c.backend);
    EXPECT_EQ(FormatWarning(p.options), c.warning);
  }
}

TEST(ParseCommandLine, BadCommandLinesGiveOneLine) {
  // The message names the option as it was typed, short or long, and within a cluster only the
  // letter at fault: "-gx" is reported as "-x". A value may begin with a dash, so "-t" followed by
  // "-1" is a range error and not an unknown option.
  const struct {
    // The numbers sit just past the limits: 0.009 and 10.01 for the scale, and 2147483648, one
    // more than an int holds. 1e400 overflows a double, which is a range error where the option
    // has an upper limit and "too large" where it has none.
    std::vector<std::string> args;
    // Compared whole and without a line end, which the program adds when it prints the message.
    const char* error;
  } cases[] = {
      {{"--bogus"}, "quilvex: --bogus: unknown option (see --help)"},
      {{"-x"}, "quilvex: -x: unknown option (see --help)"},
      {{"-gx"}, "quilvex: -x: unknown option (see --help)"},
      {{"--scale"}, "quilvex: --scale: needs a value"},
      {{"-t"}, "quilvex: -t: needs a value"},
      {{"--invert=yes"}, "quilvex: --invert: takes no value"},
      {{"--scale", "0"}, "quilvex: --scale: 0 is out of range (0.01 to 10)"},
      {{"--scale", "0.009"}, "quilvex: --scale: 0.009 is out of range (0.01 to 10)"},
      {{"--scale", "10.01"}, "quilvex: --scale: 10.01 is out of range (0.01 to 10)"},
      {{"--scale", "abc"}, "quilvex: --scale: 'abc' is not a number"},
      {{"--scale", "1,5"}, "quilvex: --scale: '1,5' is not a number"},
      {{"--scale", "nan"}, "quilvex: --scale: 'nan' is not a number"},
      {{"--scale="}, "quilvex: --scale: '' is not a number"},
      {{"-t", "-1"}, "quilvex: -t: -1 is out of range (0 or more)"},
      {{"-t", "2.5"}, "quilvex: -t: '2.5' is not a whole number"},
      {{"-t", "99999999999"}, "quilvex: -t: 99999999999 is out of range (0 to 2147483647)"},
      {{"-t", "2147483648"}, "quilvex: -t: 2147483648 is out of range (0 to 2147483647)"},
      {{"--scale", "1e400"}, "quilvex: --scale: 1e400 is out of range (0.01 to 10)"},
      {{"-a", "1e400"}, "quilvex: -a: 1e400 is too large"},
      {{"--scale", "+"}, "quilvex: --scale: '+' is not a number"},
      {{"--scale", "+-2"}, "quilvex: --scale: '+-2' is not a number"},
      {{"-t", "++2"}, "quilvex: -t: '++2' is not a whole number"},
      {{"-a", "-0.1"}, "quilvex: -a: -0.1 is out of range (0 or more)"},
      {{"-a", "inf"}, "quilvex: -a: 'inf' is not a number"},
      {{"-O", "-1"}, "quilvex: -O: -1 is out of range (0 or more)"},
      {{"-k", "1.5"}, "quilvex: -k: 1.5 is out of range (0 to 1)"},
      {{"--gamma", "0"}, "quilvex: --gamma: 0 is out of range (above 0)"},
      {{"-j", "-2"}, "quilvex: -j: -2 is out of range (0 to 1024)"},
      {{"-j", "5000"}, "quilvex: -j: 5000 is out of range (0 to 1024)"},
      {{"-z", "up"},
       "quilvex: -z: 'up' is not one of minority, majority, black, white, left, right"},
      {{"-o", ""}, "quilvex: -o: needs a file name"},
      {{"a.bmp", "b.bmp"}, "quilvex: b.bmp: only one input file may be given (already have a.bmp)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    // An argument list that was wrongly accepted leaves error empty and fails here too.
    EXPECT_EQ(Parse(c.args).error, c.error);
  }
}

TEST(ParseCommandLine, HelpStatesTheLimits) {
  // The numbers come from the constants the readers and the greymap writer use, so changing a
  // limit without the help text fails this test.
  const std::string help = UsageText();
  // A braced list needs a single type, hence the conversion of the first limit to 64 bits. The
  // help must give the numbers as plain digits, without separators, to match.
  for (const std::int64_t limit :
       {std::int64_t{kMaxInputSide}, ReadOptions{}.maxPixels, kMaxGreymapBytes, kMaxPngDecodedBytes,
        kMaxJpegDecodedBytes, kMaxGifDecodedBytes})
    EXPECT_THAT(help, testing::HasSubstr(std::to_string(limit))) << limit;
}

TEST(ParseCommandLine, HelpNamesEveryOption) {
  const std::string help = UsageText();
  // The short names are looked for with the comma that follows them in the help. Without it "-s"
  // would be found inside "--svg" or "--scale", and a missing short form would go unnoticed.
  for (const char* name : {"--greymap",
                           "--svg",
                           "--output",
                           "--scale",
                           "--turdsize",
                           "--alphamax",
                           "--opttolerance",
                           "--blacklevel",
                           "--invert",
                           "--turnpolicy",
                           "--gamma",
                           "--threads",
                           "--help",
                           "--version",
                           "-g,",
                           "-s,",
                           "-o,",
                           "-t,",
                           "-a,",
                           "-O,",
                           "-k,",
                           "-i,",
                           "-z,",
                           "-j,",
                           "-h,",
                           "-v,"})
    EXPECT_NE(help.find(name), std::string::npos) << name;
  // The same start that the program's --version output is checked for in cli_test.cpp, here
  // without running it.
  EXPECT_THAT(VersionText(), testing::StartsWith("quilvex "));
}

}  // namespace
