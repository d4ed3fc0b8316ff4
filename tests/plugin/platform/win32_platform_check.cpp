// The Windows implementation of the platform functions, run under Windows
// (or Wine). The program is its own child process for the process tests.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "remove_file_name_cases.h"

namespace {

std::string SelfPath() {
  char buffer[4096];
  platform::ModuleFileName(nullptr, buffer, sizeof buffer);
  return buffer;
}

// Runs the child with `arguments` after a first word that names no program.
platform::ProcessHandle StartChild(const std::string& arguments) {
  // The first word only fills argv[0]. `arguments` must be exactly two words, a mode and its
  // argument, or main's test for four arguments fails and the child runs the tests itself.
  std::string commandLine = "quilvex --child " + arguments;
  return platform::StartHiddenProcess(SelfPath().c_str(), commandLine.data());
}

// The exit code is the child's whole answer, so a mode has to pack its result into one integer.
int ChildMain(const char* mode, const char* argument) {
  if (std::strcmp(mode, "exit") == 0) return std::atoi(argument);
  if (std::strcmp(mode, "sleep") == 0) {
    Sleep(60000);
    return 0;
  }
  if (std::strcmp(mode, "startup") == 0) {
    STARTUPINFOA startup;
    GetStartupInfoA(&startup);
    // Compared whole rather than masked: a further startup flag would count as a failure too.
    const bool hidden = startup.dwFlags == STARTF_USESHOWWINDOW && startup.wShowWindow == SW_HIDE;
    const bool named = std::strncmp(GetCommandLineA(), "quilvex --child", 15) == 0;
    // Two independent bits: 0 is right, 1 not hidden, 2 command line changed, 3 both.
    return (hidden ? 0 : 1) | (named ? 0 : 2);
  }
  if (std::strcmp(mode, "exclusive") == 0) {
    platform::ExclusiveFile file = nullptr;
    const platform::ExclusiveOpen opened = platform::OpenExclusive(argument, &file);
    if (opened == platform::ExclusiveOpen::kOpened) platform::CloseExclusive(file);
    return static_cast<int>(opened);
  }
  return 100;
}

// What another process gets when it opens `path` for itself alone.
platform::ExclusiveOpen OpenedByAnotherProcess(const std::string& path) {
  // The path is passed unquoted, so it may hold no space: a fifth argument would send the child
  // into the test run.
  const platform::ProcessHandle child = StartChild("exclusive " + path);
  if (child == nullptr) return platform::ExclusiveOpen::kFailed;
  unsigned code = 100;
  if (platform::WaitForProcessEnd(child, 10000) != platform::WaitResult::kEnded ||
      !platform::ProcessExitCode(child, &code)) {
    // A timeout or an unreadable code gives 100, the value ChildMain returns for an unknown mode.
    code = 100;
  }
  platform::CloseProcess(child);
  return static_cast<platform::ExclusiveOpen>(code);
}

TEST(Win32PlatformTest, StartsTheApplicationByPathWithTheCommandLineAsGiven) {
  const platform::ProcessHandle child = StartChild("exit 7");
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(platform::WaitForProcessEnd(child, 10000), platform::WaitResult::kEnded);
  unsigned code = 0;
  EXPECT_TRUE(platform::ProcessExitCode(child, &code));
  // The 7 comes from the child's own atoi, so the path chose the program and the command line
  // arrived with its arguments.
  EXPECT_EQ(code, 7u);
  platform::CloseProcess(child);
}

TEST(Win32PlatformTest, TheChildIsStartedHidden) {
  const platform::ProcessHandle child = StartChild("startup 0");
  ASSERT_NE(child, nullptr);
  ASSERT_EQ(platform::WaitForProcessEnd(child, 10000), platform::WaitResult::kEnded);
  // Starts away from 0, so that an exit code left unset is not taken for success.
  unsigned code = 99;
  EXPECT_TRUE(platform::ProcessExitCode(child, &code));
  EXPECT_EQ(code, 0u) << "1: not hidden, 2: command line changed";
  platform::CloseProcess(child);
}

TEST(Win32PlatformTest, AMissingProgramCannotBeStarted) {
  char commandLine[] = "quilvex --child exit 0";
  EXPECT_EQ(platform::StartHiddenProcess("C:\\no such directory\\quilvex.exe", commandLine),
            nullptr);
}

TEST(Win32PlatformTest, AChildStillRunningTimesOutAndCanBeEnded) {
  const platform::ProcessHandle child = StartChild("sleep 0");
  ASSERT_NE(child, nullptr);
  // The child sleeps for 60000 ms, so a wait of 100 ms must run out first.
  EXPECT_EQ(platform::WaitForProcessEnd(child, 100), platform::WaitResult::kTimedOut);
  EXPECT_TRUE(platform::EndProcess(child));
  // Ending a process on Windows completes asynchronously, so wait for the end before reading the
  // code.
  EXPECT_EQ(platform::WaitForProcessEnd(child, platform::kWaitForever),
            platform::WaitResult::kEnded);
  unsigned code = 0;
  EXPECT_TRUE(platform::ProcessExitCode(child, &code));
  // A child that woke by itself would have returned 0.
  EXPECT_NE(code, 0u);
  platform::CloseProcess(child);
}

TEST(Win32PlatformTest, RemoveFileSpecAgreesWithTheFake) {
  for (const RemoveFileSpecCase& c : kRemoveFileSpecCases) {
    std::string path = c.path;
    path.push_back('\0');
    platform::RemoveFileSpec(path.data());
    EXPECT_STREQ(path.c_str(), c.directory) << c.path;
  }
}

// Run under Wine's ja_JP locale by a test of its own.
TEST(Win32PlatformTest, ShiftJisPathsAreWalkedAsCharacters) {
  // The byte pairs in this table are one character only where the process runs in code page 932;
  // elsewhere the expected directories differ.
  if (GetACP() != 932) GTEST_SKIP() << "needs code page 932";
  EXPECT_TRUE(platform::IsLeadByte('\x95'));
  EXPECT_FALSE(platform::IsLeadByte('\x5C'));
  EXPECT_FALSE(platform::IsLeadByte('A'));
  for (const RemoveFileSpecCase& c : kShiftJisRemoveFileSpecCases) {
    std::string path = c.path;
    path.push_back('\0');
    platform::RemoveFileSpec(path.data());
    EXPECT_STREQ(path.c_str(), c.directory) << c.path;
  }
}

TEST(Win32PlatformTest, ACutModulePathStaysTerminated) {
  const std::string self = SelfPath();
  // The path must be longer than the buffer, or nothing would be cut.
  ASSERT_GT(self.size(), 8u);
  char buffer[8];
  std::memset(buffer, 'x', sizeof buffer);
  // A size of 5 leaves room for four characters and the terminator, so a path starting C:\dir
  // gives C:\d; the x at index 5 shows that nothing was written there.
  platform::ModuleFileName(nullptr, buffer, 5);
  EXPECT_EQ(std::string(buffer), self.substr(0, 4));
  EXPECT_EQ(buffer[5], 'x');
}

TEST(Win32PlatformTest, FilesAndDirectoriesAreToldApart) {
  const std::string system = platform::SystemDirectory();
  const std::string windows = platform::WindowsDirectory();
  ASSERT_GE(system.size(), 3u);
  ASSERT_GE(windows.size(), 3u);
  EXPECT_EQ(system.substr(1, 2), ":\\");
  EXPECT_EQ(windows.substr(1, 2), ":\\");
  EXPECT_TRUE(platform::FileExists(SelfPath().c_str()));
  EXPECT_FALSE(platform::FileExists(system.c_str()));
  EXPECT_FALSE(platform::FileExists((system + "\\no such file.exe").c_str()));
}

TEST(Win32PlatformTest, PutEnvironmentReachesTheProcessEnvironment) {
  EXPECT_EQ(platform::PutEnvironment("QUILVEX_PLATFORM_CHECK=a;b c"), 0);
  ASSERT_NE(platform::EnvironmentValue("QUILVEX_PLATFORM_CHECK"), nullptr);
  EXPECT_STREQ(platform::EnvironmentValue("QUILVEX_PLATFORM_CHECK"), "a;b c");
  char value[64] = {};
  // Asks Windows itself, since the C runtime keeps its own copy of the environment that could
  // differ.
  GetEnvironmentVariableA("QUILVEX_PLATFORM_CHECK", value, sizeof value);
  EXPECT_STREQ(value, "a;b c");  // what a child process inherits
  EXPECT_EQ(platform::EnvironmentValue("QUILVEX_PLATFORM_CHECK_UNSET"), nullptr);
}

TEST(Win32PlatformTest, AnExclusiveFileKeepsOtherProcessesOutUntilClosed) {
  const std::string path = "win32_platform_check_exclusive";
  DeleteFileA(path.c_str());
  platform::ExclusiveFile file = nullptr;
  ASSERT_EQ(platform::OpenExclusive(path.c_str(), &file), platform::ExclusiveOpen::kOpened);
  // A missing file gives INVALID_FILE_ATTRIBUTES, which has the directory bit set, so this proves
  // both that the file exists and that it is no folder.
  EXPECT_EQ(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_EQ(OpenedByAnotherProcess(path), platform::ExclusiveOpen::kInUse);
  platform::ExclusiveFile second = nullptr;
  // The lock also shuts out a second open from the process that holds it.
  EXPECT_EQ(platform::OpenExclusive(path.c_str(), &second), platform::ExclusiveOpen::kInUse);
  platform::CloseExclusive(file);
  EXPECT_EQ(OpenedByAnotherProcess(path), platform::ExclusiveOpen::kOpened);
  EXPECT_NE(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);  // left behind
  // A folder that is not there gives no lock at all.
  EXPECT_EQ(platform::OpenExclusive("no_such_folder\\lock", &file),
            platform::ExclusiveOpen::kFailed);
  DeleteFileA(path.c_str());
}

TEST(Win32PlatformTest, TheWindowTitleIsSet) {
  HWND window =
      CreateWindowA("STATIC", "before", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  platform::SetWindowTitle(window, "quilvex time:350");
  char title[64] = {};
  GetWindowTextA(window, title, sizeof title);
  EXPECT_STREQ(title, "quilvex time:350");
  DestroyWindow(window);
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before Google Test starts: a child answers through its exit code and must not run
  // the tests, which would start children again.
  if (argc == 4 && std::strcmp(argv[1], "--child") == 0) return ChildMain(argv[2], argv[3]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
