// Runs the built quilvex program as the plug-in and users do.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "read/read_fixtures.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#ifndef QUILVEX_CLI_PATH
#error "the tests need the path of the built quilvex program"
#endif

namespace {

namespace fs = std::filesystem;
using namespace fixtures;

// Joins pieces by appending (GCC 12 warns falsely on chains of operator+).
std::string Cat(std::initializer_list<std::string_view> parts) {
  std::string s;
  for (std::string_view p : parts) s.append(p);
  return s;
}

// Narrow names go to the C library unchanged (in the system's code page).
std::string Slurp(const std::string& name) {
  std::FILE* f = std::fopen(name.c_str(), "rb");
  if (!f) return "<missing>";
  std::string s;
  char buf[1 << 14];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
  std::fclose(f);
  return s;
}
std::string Slurp(const fs::path& p) { return Slurp(p.string()); }

void Spit(const std::string& name, const Bytes& bytes) {
  std::FILE* f = std::fopen(name.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}
void Spit(const fs::path& p, const Bytes& bytes) { Spit(p.string(), bytes); }

std::string Program() {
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

std::vector<std::string> Words(const std::string& line) {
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

class CliTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::current_path() /
           Cat({"cli_", testing::UnitTest::GetInstance()->current_test_info()->name()});
    fs::remove_all(dir_);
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
  Outcome Start(const std::vector<std::string>& args, const std::string& input = "") {
    Outcome r;
    // Fresh names each run: under Wine a finished child's handles may linger.
    ++runs_;
    const fs::path out = dir_ / Cat({"stdout", std::to_string(runs_), ".txt"});
    const fs::path err = dir_ / Cat({"stderr", std::to_string(runs_), ".txt"});
#ifdef _WIN32
    std::string line = Cat({"\"", Program(), "\""});
    for (std::size_t i = 1; i < args.size(); ++i) line += Cat({" \"", args[i], "\""});
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE in = CreateFileA(input.empty() ? "NUL" : input.c_str(), GENERIC_READ, FILE_SHARE_READ,
                            &sa, OPEN_EXISTING, 0, nullptr);
    HANDLE o = CreateFileA(out.string().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS,
                           0, nullptr);
    HANDLE e = CreateFileA(err.string().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS,
                           0, nullptr);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = o;
    si.hStdError = e;
    PROCESS_INFORMATION pi{};
    if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                       work_.string().c_str(), &si, &pi)) {
      WaitForSingleObject(pi.hProcess, 120000);
      DWORD code = 0;
      GetExitCodeProcess(pi.hProcess, &code);
      r.status = static_cast<int>(code);
      CloseHandle(pi.hThread);
      CloseHandle(pi.hProcess);
    }
    CloseHandle(in);
    CloseHandle(o);
    CloseHandle(e);
#else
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
      dup2(in, 0);
      dup2(o, 1);
      dup2(e, 2);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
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
    for (const auto& e : fs::directory_iterator(work_))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_, work_;
  int runs_ = 0;
};

Pattern Rectangle(int w, int h, int x0, int y0, int x1, int y1) {
  Pattern p(static_cast<std::size_t>(h), std::string(static_cast<std::size_t>(w), '.'));
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) p[y][x] = '#';
  return p;
}

// Parses the greymap as the plug-in does; empty `why` when well formed.
void CheckGreymap(const std::string& file, int width, int height, std::string* why,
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

TEST_F(CliTest, PluginCommandLineAtEveryTrackbarLimit) {
  Spit(work_ / "__tmp_quilvex_in__.bmp", PluginBmp(Rectangle(48, 32, 10, 8, 38, 24)));
  const struct {
    double scale;
    int turdsize;
    double alphamax, opttolerance;
  } limits[] = {{0.01, 0, 0.0, 0.0},    {10.0, 100, 10.0, 10.0}, {1.0, 2, 1.0, 0.2},
                {0.01, 100, 10.0, 0.0}, {10.0, 0, 0.0, 10.0},    {2.5, 50, 1.3, 0.5}};
  for (const auto& l : limits) {
    char line[256];
    std::snprintf(line, sizeof line,
                  "quilvex --scale %4.2f --turdsize %d --alphamax %2.1f --opttolerance %2.1f "
                  "__tmp_quilvex_in__.bmp -g -o __tmp_quilvex_out__.pgm",
                  l.scale, l.turdsize, l.alphamax, l.opttolerance);
    SCOPED_TRACE(line);
    Spit(work_ / "__tmp_quilvex_out__.pgm", {'o', 'l', 'd'});  // the previous frame's
    const Outcome r = Start(Words(line));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    const int w = std::max(1, static_cast<int>(std::lround(48 * l.scale)));
    const int h = std::max(1, static_cast<int>(std::lround(32 * l.scale)));
    std::string why, raster;
    CheckGreymap(Slurp(work_ / "__tmp_quilvex_out__.pgm"), w, h, &why, &raster);
    ASSERT_EQ(why, "");
    if (l.scale >= 1) {
      EXPECT_EQ(static_cast<unsigned char>(raster[(h / 2) * w + w / 2]), 0) << "inside";
      EXPECT_EQ(static_cast<unsigned char>(raster[w + 1]), 255) << "outside";
    }
    EXPECT_EQ(WorkFiles(),
              (std::vector<std::string>{"__tmp_quilvex_in__.bmp", "__tmp_quilvex_out__.pgm"}));
  }
}

#ifdef _WIN32
// Exactly as the plug-in starts it: the bare name found through PATH, the
// unquoted command line, hidden, no standard handles, at most 10 seconds.
TEST_F(CliTest, StartedByBareNameLikeThePlugin) {
  Spit(work_ / "__tmp_quilvex_in__.bmp", PluginBmp(Rectangle(64, 40, 8, 8, 56, 32)));
  const std::string program = Program();
  const std::string folder = program.substr(0, program.find_last_of('\\'));
  char path[32768] = {};
  GetEnvironmentVariableA("PATH", path, sizeof path);
  const std::string oldPath = path;
  SetEnvironmentVariableA("PATH", Cat({oldPath, ";", folder}).c_str());
  char line[] =
      "quilvex --scale 1.00 --turdsize 2 --alphamax 1.0 --opttolerance 0.2 "
      "__tmp_quilvex_in__.bmp -g -o __tmp_quilvex_out__.pgm";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION pi{};
  const BOOL started = CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                                      nullptr, work_.string().c_str(), &si, &pi);
  SetEnvironmentVariableA("PATH", oldPath.c_str());
  ASSERT_TRUE(started) << GetLastError();
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
  DWORD code = 99;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  EXPECT_EQ(code, 0u);
  std::string why, raster;
  CheckGreymap(Slurp(work_ / "__tmp_quilvex_out__.pgm"), 64, 40, &why, &raster);
  ASSERT_EQ(why, "");
  // The rectangle comes back exactly: black inside, white outside.
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 64; ++x) {
      const bool inside = x >= 8 && x < 56 && y >= 8 && y < 32;
      EXPECT_EQ(static_cast<unsigned char>(raster[y * 64 + x]), inside ? 0 : 255) << x << "," << y;
    }
}
// Under the Japanese code page, names whose second bytes are 0x5C (the
// backslash) must not be taken apart as paths. Run with LC_ALL=ja_JP.UTF-8.
TEST_F(CliTest, ShiftJisFileNames) {
  if (GetACP() != 932) GTEST_SKIP() << "needs code page 932";
  const std::string in = Cat({work_.string(), "\\\x95\x5C.bmp"});   // hyou
  const std::string out = Cat({work_.string(), "\\\x83\x5C.pgm"});  // so
  Spit(in, PluginBmp(Rectangle(12, 10, 2, 2, 9, 8)));
  const Outcome r = Start({"quilvex", "\x95\x5C.bmp", "-g", "-o", "\x83\x5C.pgm"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string why, raster;
  CheckGreymap(Slurp(out), 12, 10, &why, &raster);
  EXPECT_EQ(why, "");
  int entries = 0;
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA(Cat({work_.string(), "\\*"}).c_str(), &found);
  for (BOOL more = h != INVALID_HANDLE_VALUE; more; more = FindNextFileA(h, &found))
    entries += found.cFileName[0] != '.';
  if (h != INVALID_HANDLE_VALUE) FindClose(h);
  EXPECT_EQ(entries, 2);  // no temporary file left
}
#endif

TEST_F(CliTest, BadRunsGiveOneLineStatusOneAndNoOutput) {
  BmpLayout lying;
  lying.offsetDelta = -30;
  BmpLayout rle;
  rle.bpp = 8;
  rle.compression = 1;
  rle.palette = {{255, 255, 255}, {0, 0, 0}};
  rle.pixels = {9, 1, 0, 1};
  BmpLayout absurd;
  absurd.width = 3000000;
  const Bytes good = PluginBmp(kPattern);
  const Bytes cut(good.begin(), good.end() - 5);
  const struct {
    std::vector<std::string> args;
    Bytes input;  // written to in.bmp when not empty
    const char* why;
  } cases[] = {
      {{"--frobnicate"}, good, "quilvex: --frobnicate: unknown option (see --help)\n"},
      {{"--scale", "0"}, good, "quilvex: --scale: 0 is out of range (0.01 to 10)\n"},
      {{"--scale", "10.01"}, good, "quilvex: --scale: 10.01 is out of range (0.01 to 10)\n"},
      {{"--turdsize", "-1"}, good, "quilvex: --turdsize: -1 is out of range (0 or more)\n"},
      {{"--alphamax"}, good, "quilvex: --alphamax: needs a value\n"},
      {{"--opttolerance", "x"}, good, "quilvex: --opttolerance: 'x' is not a number\n"},
      {{}, cut, "quilvex: in.bmp: truncated BMP pixel data\n"},
      {{}, BuildBmp(lying), "quilvex: in.bmp: BMP pixel data offset 24 lies inside the headers\n"},
      {{}, BuildBmp(rle), "quilvex: in.bmp: BMP run-length data overruns a row\n"},
      {{}, BuildBmp(absurd), "over the limit of 1048576 pixels a side\n"},
      {{}, {'G', 'I', 'F', '8', '9', 'a'}, "quilvex: in.bmp: image has no pixels\n"},
      {{}, {'%', 'P', 'D', 'F'}, "quilvex: in.bmp: unknown image format"},
      {{"missing.bmp"}, {}, "quilvex: missing.bmp: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    RemoveAll(work_);
    fs::create_directories(work_);
    std::vector<std::string> args = {"quilvex", "-g", "-o", "out.pgm"};
    if (!c.input.empty()) {
      Spit(work_ / "in.bmp", c.input);
      args.push_back("in.bmp");
    }
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome r = Start(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, testing::StartsWith("quilvex: "));
    EXPECT_THAT(r.err, testing::HasSubstr(c.why));
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(WorkFiles(),
              c.input.empty() ? std::vector<std::string>{} : std::vector<std::string>{"in.bmp"});
  }
}

TEST_F(CliTest, OutputThatCannotBeWritten) {
  Spit(work_ / "in.bmp", PluginBmp(kPattern));
  fs::create_directory(work_ / "taken.pgm");
  Outcome r = Start({"quilvex", "in.bmp", "-g", "-o", "taken.pgm"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, testing::StartsWith("quilvex: taken.pgm: cannot replace: "));
  EXPECT_EQ(WorkFiles(), (std::vector<std::string>{"in.bmp", "taken.pgm"}));
  EXPECT_TRUE(fs::is_directory(work_ / "taken.pgm"));
  r = Start({"quilvex", "in.bmp", "-o", "no/such/dir/out.svg"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, testing::StartsWith("quilvex: no/such/dir/out.svg: cannot create: "));
#ifndef _WIN32
  // Devices are written in place, never replaced by a file.
  r = Start({"quilvex", "in.bmp", "-g", "-o", "/dev/full"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "quilvex: /dev/full: write failed: No space left on device\n");
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
  fs::create_symlink("/dev/full", work_ / "short.pgm");
  r = Start({"quilvex", "in.bmp", "-g", "-o", "short.pgm"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "quilvex: short.pgm: write failed: No space left on device\n");
  EXPECT_TRUE(fs::is_symlink(work_ / "short.pgm"));
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
  r = Start({"quilvex", "in.bmp", "-g", "-o", "/dev/null"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
#endif
}

TEST_F(CliTest, StandardInputAndOutput) {
  const Bytes bmp = PluginBmp(Rectangle(20, 10, 3, 2, 15, 8));
  Spit(dir_ / "stdin.bmp", bmp);
  Spit(work_ / "in.bmp", bmp);
  const Outcome file = Start({"quilvex", "in.bmp", "-o", "out.svg"});
  ASSERT_EQ(file.status, 0) << file.err;
  const std::string svg = Slurp(work_ / "out.svg");
  EXPECT_THAT(svg, testing::HasSubstr("<path"));
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"quilvex"}, {"quilvex", "-"}, {"quilvex", "-", "-o", "-"}, {"quilvex", "--svg"}}) {
    SCOPED_TRACE(args.back());
    const Outcome r = Start(args, (dir_ / "stdin.bmp").string());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, svg);
  }
  const Outcome grey = Start({"quilvex", "-g", "--scale", "0.5"}, (dir_ / "stdin.bmp").string());
  EXPECT_EQ(grey.status, 0);
  std::string why, raster;
  CheckGreymap(grey.out, 10, 5, &why, &raster);
  EXPECT_EQ(why, "");
  const Outcome none = Start({"quilvex"});  // empty standard input
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "quilvex: standard input: empty input\n");
#ifndef _WIN32
  const Outcome full = Start({"quilvex", "/dev/null"});
  EXPECT_EQ(full.status, 1);
#endif
}

TEST_F(CliTest, HelpAndVersion) {
  for (const char* flag : {"-h", "--help"}) {
    const Outcome r = Start({"quilvex", flag});
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.out, testing::StartsWith("Usage: quilvex [options] [INPUT] [-o OUTPUT]\n"));
    EXPECT_EQ(r.err, "");
  }
  for (const char* flag : {"-v", "--version"}) {
    const Outcome r = Start({"quilvex", flag});
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.out, testing::StartsWith("quilvex "));
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '.'), 2) << r.out;  // major.minor.patch
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1);
  }
}

}  // namespace
