/*
 * Checks the JSON the host writes about frames and filter tables, and the test a FilterTable must
 * pass before use. The frame report is compared as a whole line, the longer table dump by
 * fragments. The tables are built in place from small static arrays, with Frame serving as a
 * callback that is not null.
 */
#include "report.h"

#include <gtest/gtest.h>

#include "filter_check.h"

namespace {

TEST(ReportTest, EscapesTextsForJson) {
  EXPECT_EQ(JsonString("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\u000a\\u0001\"");
  EXPECT_EQ(JsonString("エラー"), "\"エラー\"");
}

TEST(ReportTest, FrameLineHoldsEveryField) {
  FrameReport report;
  report.frame = 3;
  report.answer = 1;
  report.milliseconds = 12.5;
  report.title = "quilvex time:12";
  report.boxes = {{"c1", "t1"}, {"c2", "t2"}};
  report.width = 10;
  report.height = 6;
  report.exchanged = true;
  report.savingQueries = 1;
  // The copy differs in its stop reason alone, so only the end of its line needs checking.
  FrameReport stopped = report;
  stopped.stopped = StopReason::kNoOutput;
  EXPECT_EQ(FormatFrameReport(report),
            "{\"frame\":3,\"answer\":1,\"ms\":12.500,\"title\":\"quilvex time:12\","
            "\"boxes\":[{\"caption\":\"c1\",\"text\":\"t1\"},{\"caption\":\"c2\",\"text\":\"t2\"}],"
            "\"width\":10,\"height\":6,\"exchanged\":true,\"former_edit_intact\":false,"
            "\"request_as_came\":false,\"saving_queries\":1,\"stopped\":null}");
  const std::string line = FormatFrameReport(stopped);
  // Cutting at the last comma works because "stopped" is the final field and its value holds no
  // comma.
  EXPECT_EQ(line.substr(line.rfind(',')), ",\"stopped\":\"no-output\"}");
}

int QUILVEX_CDECL Frame(FilterTable*, FrameRequest*) { return 0; }

TEST(ReportTest, TableDumpTellsHostEntriesFromOthers) {
  static const char* const names[] = {"a", "b"};
  static const int values[] = {1, 2};
  int hostValues[2] = {};
  int other = 0;
  FilterTable table{};
  table.name = "n";
  table.trackCount = 2;
  table.trackNames = names;
  table.trackDefaults = values;
  table.frameCallback = Frame;
  table.trackValues = hostValues;
  // The table points trackValues at the array that HostFill names too, so the dump says "host".
  // The address in checkValues is unknown to the fill and is shown as "set".
  table.checkValues = &other;
  HostFill fill;
  fill.trackValues = hostValues;
  // The last argument is extra JSON, placed just before the closing brace. Both the exit and the
  // update callback are null here, which makes them equal and exitIsUpdate true.
  const std::string dump = DescribeFilterTable(table, fill, "end", "\"x\":1");
  for (const char* part :
       {"\"when\":\"end\"", "\"trackNames\":[\"a\",\"b\"]", "\"trackDefaults\":[1,2]",
        "\"trackMinimums\":null", "\"trackValues\":\"host\"", "\"checkValues\":\"set\"",
        "\"services\":null", "\"frameCallback\":\"set\"", "\"exitIsUpdate\":true", ",\"x\":1}"}) {
    EXPECT_NE(dump.find(part), std::string::npos) << part << " in " << dump;
  }
}

TEST(FilterCheckTest, RefusesTablesNoHostCouldDrive) {
  static const char* const names[] = {"a"};
  static const char* const noNames[] = {nullptr};
  static const int values[] = {0};
  FilterTable good{};
  good.name = "n";
  good.trackCount = 1;
  good.trackNames = names;
  // One array serves for all three, so a track whose default, minimum and maximum are equal is
  // accepted.
  good.trackDefaults = good.trackMinimums = good.trackMaximums = values;
  good.frameCallback = Frame;
  std::string error;
  EXPECT_TRUE(CheckFilterTable(&good, &error)) << error;
  struct Case {
    const char* name;
    FilterTable table;
  };
  // Changes a copy of the good table, so each case has a single fault and can be refused for that
  // alone.
  auto with = [&](auto change) {
    FilterTable t = good;
    change(t);
    return t;
  };
  const Case cases[] = {
      {"no name", with([](FilterTable& t) { t.name = nullptr; })},
      {"negative count", with([](FilterTable& t) { t.trackCount = -1; })},
      {"absurd count", with([](FilterTable& t) { t.trackCount = 100000; })},
      {"no maximums", with([](FilterTable& t) { t.trackMaximums = nullptr; })},
      {"a name missing", with([](FilterTable& t) { t.trackNames = noNames; })},
      {"check boxes without names", with([](FilterTable& t) { t.checkCount = 1; })},
      {"no frame callback", with([](FilterTable& t) { t.frameCallback = nullptr; })},
  };
  EXPECT_FALSE(CheckFilterTable(nullptr, &error));
  for (const Case& c : cases) {
    // Cleared first, or the message of an earlier case could pass for this one's.
    error.clear();
    EXPECT_FALSE(CheckFilterTable(&c.table, &error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
}

}  // namespace
