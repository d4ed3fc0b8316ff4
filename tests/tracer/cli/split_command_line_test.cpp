// The command line split as CommandLineToArgvW splits it; in the Windows
// builds each line is checked against CommandLineToArgvW itself.
#include "cli/split_command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
#endif

namespace {

using Words = std::vector<std::wstring>;

struct Case {
  const wchar_t* line;
  Words words;
};

const Case kCases[] = {
    // What the plug-in starts, and the program's name in its forms.
    {L"quilvex --scale 1.00 --turdsize 2 --alphamax 1.0 --opttolerance 0.2 "
     L"__tmp_quilvex_in__.bmp -g -o __tmp_quilvex_out__.pgm",
     {L"quilvex", L"--scale", L"1.00", L"--turdsize", L"2", L"--alphamax", L"1.0",
      L"--opttolerance", L"0.2", L"__tmp_quilvex_in__.bmp", L"-g", L"-o",
      L"__tmp_quilvex_out__.pgm"}},
    {L"\"C:\\Program Files\\quilvex\\quilvex.exe\" -g",
     {L"C:\\Program Files\\quilvex\\quilvex.exe", L"-g"}},
    {L"quilvex", {L"quilvex"}},
    {L"quilvex \t ", {L"quilvex"}},
    {L"\"quilvex\"", {L"quilvex"}},
    {L"\"quil vex", {L"quil vex"}},
    // No escapes in the name: a backslash before its closing quote, a quote
    // within it.
    {L"\"C:\\dir\\\" x", {L"C:\\dir\\", L"x"}},
    {L"quil\"vex a", {L"quil\"vex", L"a"}},
    {L"a\\\\\"b c", {L"a\\\\\"b", L"c"}},
    {L"\"a\"b c", {L"a", L"b", L"c"}},
    {L" x y", {L"", L"x", L"y"}},
    // Names outside ASCII, one beyond the 16-bit plane among them.
    {L"quilvex \"\u5165\u529b \u00fc.bmp\" -o \u51fa\u529b\u00fc.pgm \U0001F600.svg",
     {L"quilvex", L"\u5165\u529b \u00fc.bmp", L"-o", L"\u51fa\u529b\u00fc.pgm", L"\U0001F600.svg"}},
    {L"\"C:\\\u30c4\u30fc\u30eb\\quilvex.exe\" \u8868.bmp",
     {L"C:\\\u30c4\u30fc\u30eb\\quilvex.exe", L"\u8868.bmp"}},
    // Empty arguments.
    {L"q \"\" x", {L"q", L"", L"x"}},
    {L"q \"\"", {L"q", L""}},
    {L"q \"", {L"q", L""}},
    {L"q \"\"\"\"", {L"q", L"\""}},
    // Backslashes: as they are unless a quote follows them.
    {L"q C:\\dir\\", {L"q", L"C:\\dir\\"}},
    {L"q C:\\dir\\\\ x", {L"q", L"C:\\dir\\\\", L"x"}},
    {L"q \"C:\\dir\\\\\" x", {L"q", L"C:\\dir\\", L"x"}},
    {L"q \"C:\\dir\\\" x", {L"q", L"C:\\dir\" x"}},
    {L"q a\\\\\\\"b", {L"q", L"a\\\"b"}},
    {L"q a\\\\\\\\\"b c\"", {L"q", L"a\\\\b c"}},
    {L"q a\\b\\\\c", {L"q", L"a\\b\\\\c"}},
    {L"q \\\"", {L"q", L"\""}},
    // Spaces and tabs between arguments; within quotes they are kept.
    {L"q\ta\t\tb \t c", {L"q", L"a", L"b", L"c"}},
    {L"q \"a\tb\" \"c  d\"", {L"q", L"a\tb", L"c  d"}},
    {L"q a\"b c\"d", {L"q", L"ab cd"}},
    {L"q a\nb\rc\vd", {L"q", L"a\nb\rc\vd"}},
    {L"q\nr s", {L"q\nr", L"s"}},
    // Doubled quotes: within quotes a literal quote that ends the quoting;
    // outside, the quoting opened and closed again.
    {L"q \"a\"\"b\"", {L"q", L"a\"b"}},
    {L"q \"a\"\"b c\"", {L"q", L"a\"b", L"c"}},
    {L"q a\"\"b", {L"q", L"ab"}},
    {L"q \"\"\"a b\"\"\"", {L"q", L"\"a", L"b\""}},
    {L"q \"\"\"\"\"\" x", {L"q", L"\"\"", L"x"}},
    {L"q \\\"\"a b\"", {L"q", L"\"a b"}},
};

TEST(SplitCommandLine, FollowsTheRulesOfCommandLineToArgvW) {
  for (const Case& c : kCases) EXPECT_EQ(SplitCommandLine(c.line), c.words) << c.line;
}

TEST(SplitCommandLine, EmptyLineHasNoArguments) { EXPECT_EQ(SplitCommandLine(L""), Words{}); }

#ifdef _WIN32
Words SplitBySystem(const wchar_t* line) {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(line, &count);
  Words split;
  for (int i = 0; words && i < count; ++i) split.emplace_back(words[i]);
  LocalFree(words);
  return split;
}

TEST(SplitCommandLine, SplitsAsCommandLineToArgvW) {
  for (const Case& c : kCases) EXPECT_EQ(SplitCommandLine(c.line), SplitBySystem(c.line)) << c.line;
}
#endif

}  // namespace
