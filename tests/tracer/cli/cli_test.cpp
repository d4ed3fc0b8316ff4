// Runs the built quilvex program as the plug-in and users do.
#include <cstring>

#include "cli/cli_harness.h"

namespace {

using namespace cli_harness;
using namespace fixtures;

// A soft-edged rectangle as 8-bit greys: its right side lies 0.3 into
// column 17, which the threshold leaves background.
Bytes SoftRectangle(bool soft) {
  const int w = 24, h = 16;
  std::string text = Cat({"P5\n", std::to_string(w), " ", std::to_string(h), "\n255\n"});
  Bytes b(text.begin(), text.end());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool inside = y >= 4 && y < 12 && x >= 4 && x < 17;
      const bool edge = y >= 4 && y < 12 && x == 17;
      // A pixel 0.3 covered by black keeps 0.7 of white, and 255 x 0.7 = 178.5 rounds to 179. The
      // hard picture has plain white there.
      b.push_back(inside ? 0 : edge && soft ? 179 : 255);
    }
  return b;
}

TEST_F(CliTest, GreysPlaceEdgesWithinPixelsUnlessBinary) {
  Spit(work_ / "soft.pgm", SoftRectangle(true));
  Spit(work_ / "hard.pgm", SoftRectangle(false));
  // The blanks at both ends matter: Words splits at each blank, so the output name appended below
  // becomes the word after -o. Scale 4 makes 24 by 16 pixels into 96 by 64.
  const std::string common = " -g --scale 4 --gamma 1 -o ";
  ASSERT_EQ(Start(Words(Cat({"quilvex soft.pgm", common, "grey.pgm"}))).status, 0);
  ASSERT_EQ(Start(Words(Cat({"quilvex soft.pgm --binary", common, "binary.pgm"}))).status, 0);
  ASSERT_EQ(Start(Words(Cat({"quilvex hard.pgm", common, "hard-grey.pgm"}))).status, 0);
  ASSERT_EQ(Start(Words(Cat({"quilvex hard.pgm --binary", common, "hard-binary.pgm"}))).status, 0);
  std::string why, grey, binary, hard, hardBinary;
  // One why serves all four calls because CheckGreymap writes to it only on a fault, so a later
  // good file cannot clear an earlier message. The check must come before the rasters are indexed,
  // as a bad header leaves them empty.
  CheckGreymap(Slurp(work_ / "grey.pgm"), 96, 64, &why, &grey);
  CheckGreymap(Slurp(work_ / "binary.pgm"), 96, 64, &why, &binary);
  CheckGreymap(Slurp(work_ / "hard-grey.pgm"), 96, 64, &why, &hard);
  CheckGreymap(Slurp(work_ / "hard-binary.pgm"), 96, 64, &why, &hardBinary);
  ASSERT_EQ(why, "");
  // At scale 4 the side lies at x = 69.2: output column 68 is inside it.
  const std::size_t at = 32 * 96 + 68;
  // Row 32 of 64 runs through the middle of the rectangle. With greys the side is at 17.3 x 4 =
  // 69.2, so column 68 is black; with whole pixels it is at 17 x 4 = 68, so column 68 is the first
  // white one. The bounds 10 and 245 allow for some blending at the edge.
  EXPECT_LT(static_cast<unsigned char>(grey[at]), 10);
  EXPECT_GT(static_cast<unsigned char>(binary[at]), 245);
  // Without the greys the soft picture traces as its thresholded pixels;
  // pure black and white traces the same either way.
  EXPECT_EQ(binary, hardBinary);
  EXPECT_EQ(hard, hardBinary);
}

TEST_F(CliTest, PluginCommandLineAtEveryTrackbarLimit) {
  Spit(work_ / "__tmp_quilvex_in__.bmp", PluginBmp(Rectangle(48, 32, 10, 8, 38, 24)));
  // The first row puts all four values at the lowest in this table and the second at the highest;
  // the fourth and fifth mix the two ends, and the others lie between.
  const struct {
    double scale;
    int turdsize;
    double alphamax, opttolerance;
  } limits[] = {{0.01, 0, 0.0, 0.0},    {10.0, 100, 10.0, 10.0}, {1.0, 2, 1.0, 0.2},
                {0.01, 100, 10.0, 0.0}, {10.0, 0, 0.0, 10.0},    {2.5, 50, 1.3, 0.5}};
  for (const auto& l : limits) {
    char line[256];
    // The field widths never pad here: the shortest results, such as 1.00 and 0.0, already fill
    // them. A padding blank would make Words yield an empty argument.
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
    // A side never falls below one pixel: at scale 0.01, 48 gives 0.48, which rounds to 0 and is
    // raised to 1. At 2.5 the picture is 120 by 80.
    const int w = std::max(1, static_cast<int>(std::lround(48 * l.scale)));
    const int h = std::max(1, static_cast<int>(std::lround(32 * l.scale)));
    std::string why, raster;
    CheckGreymap(Slurp(work_ / "__tmp_quilvex_out__.pgm"), w, h, &why, &raster);
    ASSERT_EQ(why, "");
    // At 0.01 the raster is a single byte, so index w + 1 = 2 would lie past its end. From scale 1
    // up, the centre falls in the rectangle and the pixel at column 1, row 1 outside it.
    if (l.scale >= 1) {
      EXPECT_EQ(static_cast<unsigned char>(raster[(h / 2) * w + w / 2]), 0) << "inside";
      EXPECT_EQ(static_cast<unsigned char>(raster[w + 1]), 255) << "outside";
    }
    EXPECT_EQ(WorkFiles(),
              (std::vector<std::string>{"__tmp_quilvex_in__.bmp", "__tmp_quilvex_out__.pgm"}));
  }
}

TEST_F(CliTest, TheOutputsExtensionChoosesTheFormatUnlessAnOptionDoes) {
  Spit(work_ / "in.bmp", PluginBmp(kPattern));
  // Each argument list must end with the output name, since the loop takes it from back(). OUT.PNM
  // shows that upper case counts the same, and out.txt that an ending which names no format gives
  // SVG.
  const struct {
    std::vector<std::string> args;
    bool greymap;
    const char* err;
  } cases[] = {
      {{"quilvex", "in.bmp", "-o", "out.pgm"}, true, ""},
      {{"quilvex", "in.bmp", "-o", "OUT.PNM"}, true, ""},
      {{"quilvex", "in.bmp", "-o", "out.svg"}, false, ""},
      {{"quilvex", "in.bmp", "-o", "out.txt"}, false, ""},
      {{"quilvex", "-g", "in.bmp", "-o", "out.png"},
       true,
       "quilvex: out.png: warning: writing a greymap (PGM) as -g asks, though the name ends in "
       ".png\n"},
      {{"quilvex", "in.bmp", "--svg", "-o", "out.pgm"},
       false,
       "quilvex: out.pgm: warning: writing SVG as --svg asks, though the name ends in .pgm\n"},
  };
  for (const auto& c : cases) {
    const std::string& name = c.args.back();
    SCOPED_TRACE(name);
    const Outcome r = Start(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, c.err);
    const std::string written = Slurp(work_ / name);
    if (c.greymap) {
      std::string why, raster;
      CheckGreymap(written, 5, 3, &why, &raster);
      EXPECT_EQ(why, "");
    } else {
      EXPECT_THAT(written, testing::StartsWith("<?xml"));
    }
    fs::remove(work_ / name);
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
  // With no program path given, CreateProcess looks for quilvex through the PATH of the calling
  // process, so the folder has to be added here and not in an environment for the child.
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
  // Restored before the ASSERT, which would leave the function and pass the changed PATH on to
  // later tests.
  SetEnvironmentVariableA("PATH", oldPath.c_str());
  ASSERT_TRUE(started) << GetLastError();
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
  // A start value other than 0 makes the check below fail if the exit code cannot be had. A
  // program still running after 10 seconds gives STILL_ACTIVE, which is not 0 either.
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
  // The strings hold raw code page bytes, and as std::string they take the overloads of Spit and
  // Slurp that hand the name to the C library unchanged.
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
  // The two headers take 14 + 40 = 54 bytes, so 30 less points at byte 24, inside them.
  lying.offsetDelta = -30;
  BmpLayout rle;
  rle.bpp = 8;
  rle.compression = 1;
  rle.palette = {{255, 255, 255}, {0, 0, 0}};
  // 9, 1 is a run of nine pixels of colour 1, and 0, 1 ends the bitmap; nine are more than a row
  // holds.
  rle.pixels = {9, 1, 0, 1};
  BmpLayout absurd;
  absurd.width = 3000000;
  const Bytes good = PluginBmp(kPattern);
  const Bytes cut(good.begin(), good.end() - 5);
  // The first six cases pair a good picture with a bad option, so only the option can be at fault.
  // Some texts in why are just a part of the message, which is why the loop looks for them inside
  // it.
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
      {{}, {'G', 'I', 'F', '8', '9', 'a'}, "quilvex: in.bmp: truncated GIF\n"},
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
    // These have to go last: --alphamax is then the final word and has no value after it. The case
    // of missing.bmp has no input bytes, so in.bmp is not named and the missing file is the only
    // input.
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
  // /dev/full opens like a file and fails at the write with ENOSPC. The greymap is just 26 bytes,
  // which a buffer can hold until it is flushed, so an error at that point has to be reported too.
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
  // With no input named, Start connects /dev/null or NUL, which ends at once.
  const Outcome none = Start({"quilvex"});  // empty standard input
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "quilvex: standard input: empty input\n");
#ifndef _WIN32
  const Outcome full = Start({"quilvex", "/dev/null"});
  EXPECT_EQ(full.status, 1);
  // A folder can be opened for reading, so the child starts as usual and the error comes from its
  // first read.
  const Outcome folder = Start({"quilvex", "-"}, work_.string());
  EXPECT_EQ(folder.status, 1);
  EXPECT_EQ(folder.err, "quilvex: standard input: read error: Is a directory\n");
#endif
}

#ifdef _WIN32
// A 32-bit program that says so may use 4 GB on a 64-bit Windows.
TEST_F(CliTest, TheProgramIsLargeAddressAware) {
  const std::string exe = Slurp(Program());
  // Covers the field at 0x3C read next. Slurp gives the nine characters <missing> for a file it
  // cannot open, and those fail here too.
  ASSERT_GT(exe.size(), 0x200u);
  std::uint32_t pe = 0;
  std::memcpy(&pe, exe.data() + 0x3C, 4);
  // 24 bytes are the 4 of the signature and the 20 of the file header, in which the machine comes
  // first and the characteristics last, at 4 + 18 = 22.
  ASSERT_LT(pe + 24, exe.size());
  ASSERT_EQ(exe.compare(pe, 4, std::string("PE\0\0", 4)), 0);
  std::uint16_t machine = 0, characteristics = 0;
  std::memcpy(&machine, exe.data() + pe + 4, 2);
  std::memcpy(&characteristics, exe.data() + pe + 22, 2);
  if (machine != 0x14C) GTEST_SKIP() << "not a 32-bit program";
  EXPECT_NE(characteristics & 0x20, 0);  // IMAGE_FILE_LARGE_ADDRESS_AWARE
}
#else
// Waiting in silence for a picture typed at a terminal helps no one.
TEST_F(CliTest, NoInputAtATerminalShowsTheUsage) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  // The other end must be granted and unlocked before the child opens it by name.
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string terminal = ptsname(master);
  ASSERT_EQ(write(master, "\x04", 1), 1);  // end of input, should the program read
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"quilvex"}, {"quilvex", "-g", "-o", "out.pgm"}}) {
    SCOPED_TRACE(args.size());
    const Outcome r = Start(args, terminal);
    // Status 2 sets this apart from a failed run, which gives 1.
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, testing::StartsWith("Usage: quilvex [options] [INPUT] [-o OUTPUT]\n"));
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(WorkFiles(), std::vector<std::string>{});
  Spit(work_ / "in.bmp", PluginBmp(kPattern));  // with a picture named, the terminal is no matter
  const Outcome r = Start({"quilvex", "in.bmp", "-o", "out.svg"}, terminal);
  EXPECT_EQ(r.status, 0) << r.err;
  // The master has to stay open until the last run is over, since closing it hangs up the
  // terminal.
  close(master);
}
#endif

TEST_F(CliTest, HelpAndVersion) {
  for (const char* flag : {"-h", "--help"}) {
    const Outcome r = Start({"quilvex", flag});
    EXPECT_EQ(r.status, 0);
    // Asked for, the usage is a result: it goes to standard output with status 0, not to standard
    // error with 2 as at a terminal.
    EXPECT_THAT(r.out, testing::StartsWith("Usage: quilvex [options] [INPUT] [-o OUTPUT]\n"));
    EXPECT_EQ(r.err, "");
  }
  for (const char* flag : {"-v", "--version"}) {
    const Outcome r = Start({"quilvex", flag});
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.out, testing::StartsWith("quilvex "));
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '.'), 2) << r.out;  // major.minor.patch
    // The first line break is also the last character, so the version takes exactly one line.
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1);
  }
}

}  // namespace
