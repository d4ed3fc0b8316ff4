#include "startup/search_path.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake.h"

namespace {

using platform::Fake;
using ::testing::ElementsAre;

int gModule;  // its address stands for the module's instance handle

class SearchPathTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::ResetFake(); }
};

TEST_F(SearchPathTest, ProcessAttachAppendsTheModulesDirectoryToPath) {
  struct Case {
    const char* what;
    const char* path;  // null: no PATH at all
    std::string module;
    std::string expected;
  };
  const Case cases[] = {
      {"P;D", "C:\\Windows;C:\\bin", "C:\\AviUtl\\Plugins\\quilvex.auf",
       "C:\\Windows;C:\\bin;C:\\AviUtl\\Plugins"},
      {"empty PATH", "", "C:\\AviUtl\\quilvex.auf", ";C:\\AviUtl"},
      {"drive root keeps its backslash", "P", "D:\\quilvex.auf", "P;D:\\"},
      {"already there", "C:\\AviUtl", "C:\\AviUtl\\quilvex.auf", "C:\\AviUtl;C:\\AviUtl"},
      {"no quotes around blanks", "P", "C:\\Program Files\\Ai Utl\\quilvex.auf",
       "P;C:\\Program Files\\Ai Utl"},
      {"module path unknown", "P", "", "P;"},
      {"no PATH at all", nullptr, "C:\\AviUtl\\quilvex.auf", "C:\\AviUtl"},
      {"a path longer than the buffer is cut first", "P",
       "C:\\" + std::string(5000, 'a') + "\\quilvex.auf", "P;C:\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::ResetFake();
    if (c.path != nullptr) Fake().environment["PATH"] = c.path;
    Fake().moduleFiles[&gModule] = c.module;
    EXPECT_EQ(ExtendSearchPath(&gModule, kProcessAttach, nullptr), 1);
    EXPECT_THAT(Fake().environmentPuts, ElementsAre("PATH=" + c.expected));
    EXPECT_EQ(Fake().environment["PATH"], c.expected);
    EXPECT_THAT(Fake().moduleQueries, ElementsAre(&gModule));
    EXPECT_THAT(Fake().moduleQuerySizes, ElementsAre(4095u));
  }
}

TEST_F(SearchPathTest, ASecondAttachAppendsTheDirectoryOnceMore) {
  Fake().environment["PATH"] = "P";
  Fake().moduleFiles[&gModule] = "C:\\AviUtl\\quilvex.auf";
  EXPECT_EQ(ExtendSearchPath(&gModule, kProcessAttach, nullptr), 1);
  EXPECT_EQ(ExtendSearchPath(&gModule, kProcessAttach, nullptr), 1);
  EXPECT_EQ(Fake().environment["PATH"], "P;C:\\AviUtl;C:\\AviUtl");
}

TEST_F(SearchPathTest, OtherNotificationsDoNothingAndAnswerOne) {
  Fake().environment["PATH"] = "P";
  Fake().moduleFiles[&gModule] = "C:\\AviUtl\\quilvex.auf";
  for (const unsigned long notification : {0ul, 2ul, 3ul, 4ul, 0xFFFFFFFFul}) {
    EXPECT_EQ(ExtendSearchPath(&gModule, notification, nullptr), 1) << notification;
  }
  EXPECT_TRUE(Fake().calls.empty());
  EXPECT_EQ(Fake().environment["PATH"], "P");
}

// The stages of Windows' search for a program named without a path, with the
// current directory left out and only fully qualified PATH entries.
class TracerSearchTest : public SearchPathTest {
 protected:
  void SetUp() override {
    SearchPathTest::SetUp();
    Fake().moduleFiles[nullptr] = "C:\\AviUtl\\aviutl.exe";
    Fake().systemDirectory = "C:\\windows\\system32";
    Fake().windowsDirectory = "C:\\windows";
    Fake().environment["PATH"] =
        "C:\\tools;relative;.;;\\rooted;C:\\bin\\;\\\\server\\share;D:\\AviUtl\\Plugins";
  }
};

TEST_F(TracerSearchTest, LooksInEveryStageInOrderAndNeverInTheCurrentDirectory) {
  EXPECT_EQ(FindTracer(), "");
  EXPECT_THAT(Fake().probedFiles,
              ElementsAre("C:\\AviUtl\\quilvex.exe", "C:\\windows\\system32\\quilvex.exe",
                          "C:\\windows\\System\\quilvex.exe", "C:\\windows\\quilvex.exe",
                          "C:\\tools\\quilvex.exe", "C:\\bin\\quilvex.exe",
                          "\\\\server\\share\\quilvex.exe", "D:\\AviUtl\\Plugins\\quilvex.exe"));
}

TEST_F(TracerSearchTest, TheFirstStageThatHoldsTheTracerWins) {
  const std::vector<std::string> stages = {
      "C:\\AviUtl\\quilvex.exe",          "C:\\windows\\system32\\quilvex.exe",
      "C:\\windows\\System\\quilvex.exe", "C:\\windows\\quilvex.exe",
      "C:\\tools\\quilvex.exe",           "C:\\bin\\quilvex.exe",
      "\\\\server\\share\\quilvex.exe",   "D:\\AviUtl\\Plugins\\quilvex.exe"};
  for (std::size_t first = 0; first < stages.size(); ++first) {
    Fake().existingFiles = {stages.begin() + first, stages.end()};
    Fake().existingFiles.insert({"quilvex.exe", ".\\quilvex.exe", "relative\\quilvex.exe"});
    EXPECT_EQ(FindTracer(), stages[first]);
  }
  Fake().existingFiles = {"quilvex.exe", ".\\quilvex.exe", "relative\\quilvex.exe",
                          "\\rooted\\quilvex.exe"};
  EXPECT_EQ(FindTracer(), "");
}

TEST_F(TracerSearchTest, MissingStagesAreSkippedAndARootWindowsDirectoryKeepsOneBackslash) {
  Fake().moduleFiles.clear();
  Fake().systemDirectory.clear();
  Fake().windowsDirectory = "C:\\";
  Fake().environment.erase("PATH");
  EXPECT_EQ(FindTracer(), "");
  EXPECT_THAT(Fake().probedFiles, ElementsAre("C:\\System\\quilvex.exe", "C:\\quilvex.exe"));
}

TEST_F(TracerSearchTest, ATracerBesideThePlugInIsFoundOnceTheModuleHasLoaded) {
  Fake().environment["PATH"] = "C:\\tools";
  Fake().moduleFiles[&gModule] = "E:\\plug ins\\quilvex.auf";
  Fake().existingFiles = {"E:\\plug ins\\quilvex.exe"};
  EXPECT_EQ(FindTracer(), "");
  ExtendSearchPath(&gModule, kProcessAttach, nullptr);
  EXPECT_EQ(FindTracer(), "E:\\plug ins\\quilvex.exe");
}

}  // namespace
