/*
 * Holds the fake's RemoveFileSpec to the tables shared with the Windows check, first without lead
 * bytes and then with Shift-JIS ones.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/fake.h"
#include "remove_file_name_cases.h"

namespace {

std::string WithoutFileSpec(std::string path) {
  // Makes the terminator part of the string, so the call may write anywhere up to it; the result
  // ends at the first NUL left behind.
  path.push_back('\0');
  platform::RemoveFileSpec(path.data());
  return path.c_str();
}

TEST(FakePlatformTest, RemoveFileSpecFollowsTheShellsRule) {
  platform::ResetFake();
  for (const RemoveFileSpecCase& c : kRemoveFileSpecCases) {
    EXPECT_EQ(WithoutFileSpec(c.path), c.directory) << c.path;
  }
  platform::Fake().leadBytes = platform::ShiftJisLeadBytes();
  for (const RemoveFileSpecCase& c : kShiftJisRemoveFileSpecCases) {
    EXPECT_EQ(WithoutFileSpec(c.path), c.directory) << c.path;
  }
}

TEST(FakePlatformTest, InASingleByteCodePageEveryBackslashSeparates) {
  platform::ResetFake();
  EXPECT_FALSE(platform::IsLeadByte('\x95'));
  EXPECT_EQ(WithoutFileSpec("C:\\AviUtl\\plugins\x95\\quilvex.auf"), "C:\\AviUtl\\plugins\x95");
  EXPECT_EQ(WithoutFileSpec("C:\\AviUtl\\\x95\\quilvex.auf"), "C:\\AviUtl\\\x95");
}

}  // namespace
