/*
 * Runs each path of the shared case table through the fake's RemoveFileSpec, which shortens the
 * string in place, and compares what is left.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/fake.h"
#include "remove_file_name_cases.h"

namespace {

TEST(FakePlatformTest, RemoveFileSpecFollowsTheShellsRule) {
  for (const RemoveFileSpecCase& c : kRemoveFileSpecCases) {
    std::string path = c.path;
    path.push_back('\0');
    platform::RemoveFileSpec(path.data());
    EXPECT_STREQ(path.c_str(), c.directory) << c.path;
  }
}

}  // namespace
