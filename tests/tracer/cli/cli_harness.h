// Starts the built quilvex program as the plug-in and users do, in a fresh
// work folder per test, and reads back what it left.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "cli/unprivileged.h"
#include "read/read_fixtures.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#ifndef QUILVEX_CLI_PATH
#error "the tests need the path of the built quilvex program"
#endif

namespace cli_harness {

namespace fs = std::filesystem;
using fixtures::Bytes;
using fixtures::Pattern;

// Joins pieces by appending (GCC 12 warns falsely on chains of operator+).
inline std::string Cat(std::initializer_list<std::string_view> parts) {
  std::string s;
  for (std::string_view p : parts) s.append(p);
  return s;
}

// A path from UTF-8, whatever the system's code page.
inline fs::path Utf8Path(std::string_view utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::FILE* OpenPath(const fs::path& p, const char* mode) {
#ifdef _WIN32
  const std::wstring wide(mode, mode + std::char_traits<char>::length(mode));
  return _wfopen(p.c_str(), wide.c_str());
#else
  return std::fopen(p.c_str(), mode);
#endif
}

inline std::string SlurpFile(std::FILE* f) {
  if (!f) return "<missing>";
  std::string s;
  char buf[1 << 14];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
  std::fclose(f);
  return s;
}

// Narrow names go to the C library unchanged (in the system's code page).
inline std::string Slurp(const std::string& name) {
  return SlurpFile(std::fopen(name.c_str(), "rb"));
}
inline std::string Slurp(const fs::path& p) { return SlurpFile(OpenPath(p, "rb")); }

inline void SpitFile(std::FILE* f, const Bytes& bytes) {
  ASSERT_NE(f, nullptr);
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}
inline void Spit(const std::string& name, const Bytes& bytes) {
  SpitFile(std::fopen(name.c_str(), "wb"), bytes);
}
inline void Spit(const fs::path& p, const Bytes& bytes) { SpitFile(OpenPath(p, "wb"), bytes); }

inline Bytes Text(std::string_view s) { return Bytes(s.begin(), s.end()); }

inline std::string Program() {
  std::string path = QUILVEX_CLI_PATH;
#ifdef _WIN32
  // The build names it by its Unix path; Wine shows the Unix root as drive Z.
  if (!path.empty() && path[0] == '/') {
    for (char& c : path)
      if (c == '/') c = '\\';
    path.insert(0, "Z:");
  }
#endif
  return path;
}

struct Outcome {
  int status = -1;
  std::string out, err;
};

inline std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> w;
  std::size_t i = 0;
  while (i < line.size()) {
    const std::size_t j = line.find(' ', i);
    w.push_back(line.substr(i, j - i));
    if (j == std::string::npos) break;
    i = j + 1;
  }
  return w;
}

#ifdef _WIN32
inline std::wstring Wide(std::string_view utf8) {
  std::wstring w(utf8.size(), L'\0');
  w.resize(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, utf8.data(),
                                                        static_cast<int>(utf8.size()), w.data(),
                                                        static_cast<int>(w.size()))));
  return w;
}
#endif

// How the arguments reach the program on Windows: in the system's code page,
// as the plug-in passes them, or as UTF-16 from UTF-8 text.
enum class Encoding { CodePage, Utf8 };

class CliTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::current_path() /
           Cat({"cli_", testing::UnitTest::GetInstance()->current_test_info()->test_suite_name(),
                "_", testing::UnitTest::GetInstance()->current_test_info()->name()});
    RemoveAll(dir_);
    work_ = dir_ / "work";
    fs::create_directories(work_);
  }
  void TearDown() override { RemoveAll(dir_); }

  // Wine may hold a finished child's directory or files a moment longer.
  static void RemoveAll(const fs::path& p) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::error_code ec;
      fs::remove_all(p, ec);
      if (!ec) return;
#ifdef _WIN32
      Sleep(20);
#endif
    }
    ADD_FAILURE() << "cannot remove " << p;
  }

  // Runs quilvex in the work directory with `args` (a program name first, as
  // a command line has), standard input from `input` when given.
  Outcome Start(const std::vector<std::string>& args, const std::string& input = "",
                Encoding encoding = Encoding::CodePage) {
    Outcome r;
    // Fresh names each run: under Wine a finished child's handles may linger.
    ++runs_;
    const fs::path out = dir_ / Cat({"stdout", std::to_string(runs_), ".txt"});
    const fs::path err = dir_ / Cat({"stderr", std::to_string(runs_), ".txt"});
#ifdef _WIN32
    r.status = StartWindows(args, input, encoding, out, err);
#else
    (void)encoding;
    r.status = StartPosix(args, input, out, err);
#endif
    r.out = Slurp(out);
    r.err = Slurp(err);
#ifdef _WIN32
    // Text written to the console streams ends its lines with CR LF here.
    std::erase(r.err, '\r');
    if (args.size() > 1 &&
        (args[1] == "-h" || args[1] == "--help" || args[1] == "-v" || args[1] == "--version"))
      std::erase(r.out, '\r');
#endif
    return r;
  }

  std::vector<std::string> WorkFiles() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(work_)) {
      const std::u8string name = e.path().filename().u8string();
      names.emplace_back(name.begin(), name.end());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_, work_;
  int runs_ = 0;
#ifndef _WIN32
  // Above 0: the largest file the program may write, in bytes.
  rlim_t fileSizeLimit_ = 0;
  // Set: the program runs as this user.
  std::optional<unprivileged::User> runAs_;
#endif

 private:
#ifdef _WIN32
  int StartWindows(const std::vector<std::string>& args, const std::string& input,
                   Encoding encoding, const fs::path& out, const fs::path& err) {
    std::string line = Cat({"\"", Program(), "\""});
    for (std::size_t i = 1; i < args.size(); ++i) line += Cat({" \"", args[i], "\""});
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE in = CreateFileA(input.empty() ? "NUL" : input.c_str(), GENERIC_READ, FILE_SHARE_READ,
                            &sa, OPEN_EXISTING, 0, nullptr);
    HANDLE o =
        CreateFileW(out.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
    HANDLE e =
        CreateFileW(err.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
    PROCESS_INFORMATION pi{};
    BOOL started = FALSE;
    if (encoding == Encoding::Utf8) {
      STARTUPINFOW si{};
      si.cb = sizeof si;
      si.dwFlags = STARTF_USESTDHANDLES;
      si.hStdInput = in;
      si.hStdOutput = o;
      si.hStdError = e;
      std::wstring wide = Wide(line);
      started = CreateProcessW(nullptr, wide.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                               nullptr, work_.c_str(), &si, &pi);
    } else {
      STARTUPINFOA si{};
      si.cb = sizeof si;
      si.dwFlags = STARTF_USESTDHANDLES;
      si.hStdInput = in;
      si.hStdOutput = o;
      si.hStdError = e;
      started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                               nullptr, work_.string().c_str(), &si, &pi);
    }
    DWORD code = static_cast<DWORD>(-1);
    if (started) {
      WaitForSingleObject(pi.hProcess, 120000);
      GetExitCodeProcess(pi.hProcess, &code);
      CloseHandle(pi.hThread);
      CloseHandle(pi.hProcess);
    }
    CloseHandle(in);
    CloseHandle(o);
    CloseHandle(e);
    return static_cast<int>(code);
  }
#else
  int StartPosix(const std::vector<std::string>& args, const std::string& input,
                 const fs::path& out, const fs::path& err) {
    const std::string program = Program();
    const pid_t pid = fork();
    if (pid == 0) {
      std::vector<char*> argv;
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      const int in = open(input.empty() ? "/dev/null" : input.c_str(), O_RDONLY);
      const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || o < 0 || e < 0 || chdir(work_.c_str()) != 0) _exit(127);
      if (runAs_ && !unprivileged::Become(*runAs_)) _exit(126);
      if (fileSizeLimit_ > 0) {
        // A write past the limit fails with EFBIG instead of killing the program.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{fileSizeLimit_, fileSizeLimit_};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      dup2(in, 0);
      dup2(o, 1);
      dup2(e, 2);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
#endif
};

inline Pattern Rectangle(int w, int h, int x0, int y0, int x1, int y1) {
  Pattern p(static_cast<std::size_t>(h), std::string(static_cast<std::size_t>(w), '.'));
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) p[y][x] = '#';
  return p;
}

// Parses the greymap as the plug-in does; empty `why` when well formed.
inline void CheckGreymap(const std::string& file, int width, int height, std::string* why,
                         std::string* raster) {
  const std::string head =
      Cat({"P5\n", std::to_string(width), " ", std::to_string(height), " 255\n"});
  if (file.compare(0, head.size(), head) != 0) {
    *why = Cat({"header is not '", head, "'"});
    return;
  }
  *raster = file.substr(head.size());
  if (raster->size() != static_cast<std::size_t>(width) * height)
    *why = Cat({"raster of ", std::to_string(raster->size()), " bytes"});
}

}  // namespace cli_harness
