/*
 * Checks the table that GetFilterTable hands to the host: its fixed entries, its constant
 * callbacks, the name index refilled on each call, and that processing frames changes nothing in
 * it. The table is one shared object, so a test that needs host entries such as trackValues either
 * works on a copy or sets them back to null at its end. Frames run against the fake platform,
 * whose start hook writes the tracer's output file in place of a real tracer.
 */
#include "host/filter_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../platform/scratch.h"
#include "host/trackbar.h"
#include "platform/fake.h"
#include "trace/tracer_contract.h"
#include "trace/tracing_run.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::Pair;

TEST(FilterTableTest, HoldsTheFiltersValuesAndNothingElse) {
  const FilterTable& t = *GetFilterTable();
  EXPECT_EQ(static_cast<unsigned>(t.flag), 0x40040000u);
  EXPECT_EQ(t.windowWidth, 0);
  EXPECT_EQ(t.windowHeight, 0);
  EXPECT_STREQ(t.name, "quilvex");
  ASSERT_EQ(t.trackCount, 4);
  EXPECT_STREQ(t.trackNames[0], "scale");
  EXPECT_STREQ(t.trackNames[1], "turdsize");
  EXPECT_STREQ(t.trackNames[2], "alphamax");
  EXPECT_STREQ(t.trackNames[3], "tolerance");
  EXPECT_THAT(std::vector<int>(t.trackDefaults, t.trackDefaults + 4), ElementsAre(100, 2, 10, 2));
  EXPECT_THAT(std::vector<int>(t.trackMinimums, t.trackMinimums + 4), ElementsAre(1, 0, 0, 0));
  EXPECT_THAT(std::vector<int>(t.trackMaximums, t.trackMaximums + 4),
              ElementsAre(1000, 100, 100, 100));
  EXPECT_EQ(t.checkCount, 0);
  EXPECT_EQ(t.checkNames, nullptr);
  EXPECT_EQ(t.checkDefaults, nullptr);
  EXPECT_EQ(t.frameCallback, &ProcessFrame);
  EXPECT_EQ(t.initCallback, nullptr);
  // The two callbacks take different parameters, so their pointers have different types and are
  // compared as plain addresses.
  EXPECT_EQ(reinterpret_cast<void*>(t.updateCallback), reinterpret_cast<void*>(t.exitCallback));
  EXPECT_NE(t.windowProcedure, nullptr);
  EXPECT_EQ(t.trackValues, nullptr);
  EXPECT_EQ(t.checkValues, nullptr);
  EXPECT_EQ(t.extraData, nullptr);
  EXPECT_EQ(t.extraDataSize, 0);
  EXPECT_STREQ(t.information, "quilvexver0.01");
  EXPECT_EQ(t.saveStart, nullptr);
  EXPECT_EQ(t.saveEnd, nullptr);
  EXPECT_EQ(t.services, nullptr);
  EXPECT_EQ(t.window, nullptr);

  // Everything from the module handle on is zero.
  const auto* const bytes = reinterpret_cast<const unsigned char*>(&t);
  // Comparing raw bytes covers every later field without naming it, padding included. Both strings
  // are built with explicit lengths, so zero bytes do not end them early.
  const std::size_t from = offsetof(FilterTable, moduleInstance);
  EXPECT_EQ(std::string(bytes + from, bytes + sizeof t), std::string(sizeof t - from, '\0'));
}

// Passing null as well as the table shows that the exit answer does not depend on the table.
TEST(FilterTableTest, ConstantCallbacksAnswerTheirConstantWhateverTheyAreGiven) {
  FilterTable& t = *GetFilterTable();
  for (const int status : {0, 1, -1, 12345}) {
    EXPECT_EQ(t.exitCallback(&t), 1);
    EXPECT_EQ(t.exitCallback(nullptr), 1);
    EXPECT_EQ(t.updateCallback(&t, status), 1);
  }
  // Only its address is passed, so it needs no value.
  int edit;
  for (const unsigned message : {0x0001u, 0x0002u, 0x0010u, 0x0111u, 0x0400u, 0xFFFFFFFFu}) {
    EXPECT_EQ(t.windowProcedure(nullptr, message, 7, -7, &edit, &t), 0) << message;
  }
}

TEST(FilterTableTest, EveryDefaultLiesWithinItsRangeAndReachesTheRunUnchanged) {
  // A copy, so that pointing trackValues at a local array leaves the shared table alone.
  FilterTable table = *GetFilterTable();
  int values[kTrackbarCount];
  std::memcpy(values, table.trackDefaults, sizeof values);
  table.trackValues = values;
  platform::ResetFake();
  for (int i = 0; i < table.trackCount; ++i) {
    EXPECT_LE(table.trackMinimums[i], table.trackDefaults[i]);
    EXPECT_LE(table.trackDefaults[i], table.trackMaximums[i]);
    // TrackValue limits what it reads to the range, so equality shows that the default passes
    // through unaltered. The lookup uses the module's index, which GetFilterTable filled above.
    EXPECT_EQ(TrackValue(table.trackNames[i], table), table.trackDefaults[i]);
  }
  char commandLine[kCommandLineSize];
  FormatCommandLine(commandLine, values[0], values[1], values[2], values[3]);
  // Scale 100 becomes 1.00, alphamax 10 becomes 1.0 and tolerance 2 becomes 0.2, while turdsize
  // stays whole. The spaces at both ends rule out further digits.
  EXPECT_NE(std::string(commandLine)
                .find(" --scale 1.00 --turdsize 2 --alphamax 1.0 --opttolerance 0.2 "),
            std::string::npos)
      << commandLine;
}

TEST(FilterTableTest, EachCallAnswersTheSameTableAndLeavesExactlyItsFourNames) {
  FilterTable* const first = GetFilterTable();
  // The next call has to drop this entry, which shows that the index is rebuilt and not merely
  // added to.
  ModuleTrackbarIndex()["stray"] = 9;
  FilterTable* const second = GetFilterTable();
  FilterTable* const third = GetFilterTable();
  EXPECT_EQ(first, second);
  EXPECT_EQ(second, third);
  EXPECT_THAT(ModuleTrackbarIndex(), ElementsAre(Pair("alphamax", 2), Pair("scale", 0),
                                                 Pair("tolerance", 3), Pair("turdsize", 1)));
}

TEST(FilterTableTest, FramesLeaveEveryEntryAsTheHostLeftIt) {
  const ScratchDirectory scratch;
  // A reference to the shared table itself, since a copy could not show what a frame does to the
  // original.
  FilterTable& t = *GetFilterTable();
  int values[kTrackbarCount] = {100, 2, 10, 2};
  HostServices services{};
  services.isSaving = platform::FakeIsSaving;
  int window;
  t.trackValues = values;
  t.services = &services;
  t.window = &window;
  unsigned char before[sizeof(FilterTable)];
  // Taken after the host's entries are set, so those must survive the frames as well.
  std::memcpy(before, &t, sizeof t);

  YcPixel edit[4] = {}, spare[4] = {};
  for (int frame = 0; frame < 3; ++frame) {
    // The fake is reset for each frame, so its files and start hook have to be set again every
    // time.
    platform::ResetFake();
    platform::Fake().moduleFiles[nullptr] = "C:\\AviUtl\\aviutl.exe";
    platform::Fake().existingFiles = {"C:\\AviUtl\\quilvex.exe"};
    platform::Fake().onStart = [](const platform::FakeStart&) {
      WriteGreymap(kTracerOutputFile, 2, 2, 200);
    };
    FrameRequest request{};
    request.editImage = edit;
    request.spareImage = spare;
    request.width = request.height = request.maxWidth = request.maxHeight = 2;
    EXPECT_EQ(ProcessFrame(&t, &request), 1);
  }
  // Compared byte by byte, so a failure shows the offset that changed.
  EXPECT_THAT(std::vector<unsigned char>(reinterpret_cast<unsigned char*>(&t),
                                         reinterpret_cast<unsigned char*>(&t) + sizeof t),
              ElementsAreArray(before));
  // These point at locals of this test and would dangle; the first test also expects them to be
  // null.
  t.trackValues = nullptr;
  t.services = nullptr;
  t.window = nullptr;
}

}  // namespace
