/*
 * Checks that ExtendSearchPath, called with the attach notification, appends the module's
 * directory to PATH. The tests set the environment and the module path in the global fake, make
 * the call, then read back both the resulting PATH and the calls the fake recorded. Since that
 * state is shared, it has to be reset before each test and each table case, or the records would
 * add up.
 */
#include "startup/search_path.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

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
  // An empty PATH still gets the separator, giving ";C:\AviUtl", while a missing PATH gives the
  // bare directory. With the module path unknown, the separator is appended alone.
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
    // At most 4095 bytes are asked for. The 5000-letter folder is therefore cut before its closing
    // backslash, and removing the last component leaves just "C:\".
    EXPECT_THAT(Fake().moduleQuerySizes, ElementsAre(4095u));
  }
}

// Directories already in PATH are not looked for, so each attach makes it longer.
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
  // Includes the codes Windows sends for process detach (0), thread attach (2) and thread detach
  // (3), and values outside its set.
  for (const unsigned long notification : {0ul, 2ul, 3ul, 4ul, 0xFFFFFFFFul}) {
    EXPECT_EQ(ExtendSearchPath(&gModule, notification, nullptr), 1) << notification;
  }
  EXPECT_TRUE(Fake().calls.empty());
  EXPECT_EQ(Fake().environment["PATH"], "P");
}

}  // namespace
