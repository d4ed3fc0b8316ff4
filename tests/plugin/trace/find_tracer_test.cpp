/*
 * Drives FindTracer over the fake platform. The fixture gives the fake a program path, system
 * folders and a PATH; a test may change these or the set of existing files, calls FindTracer, and
 * checks the returned path or the probes the fake recorded. Two tests also call ExtendSearchPath,
 * whose change to PATH the search then has to see. The state is global, so SetUp resets it before
 * each test.
 */
#include "trace/find_tracer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake.h"
#include "startup/search_path.h"

namespace {

using platform::Fake;
using ::testing::ElementsAre;

int gModule;  // its address stands for the module's instance handle

// The stages of Windows' search for a program named without a path, with the
// current directory left out and only fully qualified PATH entries.
class TracerSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetFake();
    Fake().moduleFiles[nullptr] = "C:\\AviUtl\\aviutl.exe";
    Fake().systemDirectory = "C:\\windows\\system32";
    Fake().windowsDirectory = "C:\\windows";
    Fake().environment["PATH"] =
        "C:\\tools;relative;.;;\\rooted;C:\\bin\\;\\\\server\\share;D:\\AviUtl\\Plugins";
  }
};

TEST_F(TracerSearchTest, LooksInEveryStageInOrderAndNeverInTheCurrentDirectory) {
  // No file exists yet, so the search runs through all its stages and the probe list shows the
  // whole order.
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
    // The later stages hold the program too, so the order alone decides; the next line adds decoys
    // in places that must not be searched.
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
  // Fails before the call below and succeeds after it, so the find is due to the extended PATH.
  EXPECT_EQ(FindTracer(), "");
  ExtendSearchPath(&gModule, kProcessAttach, nullptr);
  EXPECT_EQ(FindTracer(), "E:\\plug ins\\quilvex.exe");
}

// In code page 932 a directory may end in a character whose second byte is a
// backslash's, 表 (95 5C): the separator is still to be added.
TEST_F(TracerSearchTest, ShiftJisDirectoriesAreWalkedAsCharacters) {
  Fake().leadBytes = platform::ShiftJisLeadBytes();
  Fake().moduleFiles[nullptr] = "C:\\AviUtl\x95\x5C\\aviutl.exe";
  Fake().systemDirectory = "C:\\\x83\x5C";
  Fake().windowsDirectory = "C:\\\x94\x5C";
  // The second PATH entry already has a separator after its character; the others need one added.
  Fake().environment["PATH"] = "D:\\plugins\x95\x5C;D:\\\x83\x5C\\;E:\\\x97\x5C;F:\\\x8F\x5C";
  EXPECT_EQ(FindTracer(), "");
  EXPECT_THAT(Fake().probedFiles,
              ElementsAre("C:\\AviUtl\x95\x5C\\quilvex.exe", "C:\\\x83\x5C\\quilvex.exe",
                          "C:\\\x94\x5C\\System\\quilvex.exe", "C:\\\x94\x5C\\quilvex.exe",
                          "D:\\plugins\x95\x5C\\quilvex.exe", "D:\\\x83\x5C\\quilvex.exe",
                          "E:\\\x97\x5C\\quilvex.exe", "F:\\\x8F\x5C\\quilvex.exe"));
}

TEST_F(TracerSearchTest, APlugInFolderEndingInATrailByteBackslashIsFound) {
  Fake().leadBytes = platform::ShiftJisLeadBytes();
  Fake().environment["PATH"] = "C:\\tools";
  Fake().moduleFiles[&gModule] = "E:\\AviUtl\\plugins\x95\x5C\\quilvex.auf";
  Fake().existingFiles = {"E:\\AviUtl\\plugins\x95\x5C\\quilvex.exe"};
  ExtendSearchPath(&gModule, kProcessAttach, nullptr);
  EXPECT_EQ(Fake().environment["PATH"], "C:\\tools;E:\\AviUtl\\plugins\x95\x5C");
  EXPECT_EQ(FindTracer(), "E:\\AviUtl\\plugins\x95\x5C\\quilvex.exe");
}

// In a single-byte code page the same byte pair is a character and a
// separator.
TEST_F(TracerSearchTest, InASingleByteCodePageATrailingBackslashIsASeparator) {
  Fake().environment["PATH"] = "D:\\plugins\x95\x5C";
  EXPECT_EQ(FindTracer(), "");
  // The 5C already counts as the separator, so the name follows it directly; PATH is the last
  // stage, hence back().
  EXPECT_EQ(Fake().probedFiles.back(), "D:\\plugins\x95\x5Cquilvex.exe");
}

}  // namespace
