// Start-up of the tracer under Wine against programs that do nothing: the
// time from CreateProcess to the program's main (a stamp the program takes
// there, start_stamp.h) and to its exit, each program started as the plug-in
// starts the tracer (hidden, no handles inherited), all taking turns.
//   tracer_start_bench RUNS LABEL DIR TRACER [LABEL DIR TRACER]...
// DIR holds the bench's programs of one bitness, TRACER is that bitness's
// quilvex.exe. Runs in the current folder, where it writes a 16 x 16 frame
// for the tracer (printing nothing, as the plug-in's command line does, so
// that the programs' output is not shown).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr double kTarget = 5.0;  // ms the tracer's main may come after an empty program's
const wchar_t* const kPluginOptions =
    L"--scale 1.00 --turdsize 2 --alphamax 1.0 --opttolerance 0.2";

// Turns a difference of two counter readings into milliseconds. The frequency is in ticks per
// second: at 10,000,000 ticks a second, 50,000 ticks give 1000 * 50000 / 10000000 = 5.0.
double Milliseconds(LONGLONG ticks) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return 1000.0 * static_cast<double>(ticks) / static_cast<double>(frequency.QuadPart);
}

// Asks for the length first, then converts. The length -1 makes both calls include the terminator,
// so "abc" gives n = 4 and the last resize cuts it to 3. A failed conversion gives n = 0 and an
// empty string.
std::wstring Wide(const std::string& text) {
  const int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), n);
  wide.resize(static_cast<std::size_t>(n > 0 ? n - 1 : 0));
  return wide;
}

// A Unix path as Wine's drive Z: sees it.
std::wstring WindowsPath(const std::string& path) {
  std::wstring wide = Wide(path);
  // Only an absolute path gets the drive: "/tmp/x" becomes "Z:\tmp\x", while "out/x" just has its
  // slash turned.
  if (!wide.empty() && wide[0] == L'/') wide = L"Z:" + wide;
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  return wide;
}

// One program with its command line, and the samples Measure gathers for it, one per counted
// round. Where stamps is false, toMain stays empty.
struct Case {
  std::wstring name;
  std::wstring application;
  std::wstring arguments;
  bool stamps;  // takes a stamp at main
  std::vector<double> toMain, toExit;
};

// The outcome of one start. A toMain of -1 means that no stamp was read; a real one cannot be
// negative, as the clock starts before the process does.
struct Run {
  bool ok = false;
  double toMain = -1, toExit = 0;
};

Run Start(const Case& c, const std::wstring& stampPath) {
  Run run;
  // A stamp left by the previous program would otherwise be read as this one's if it takes none.
  DeleteFileW(stampPath.c_str());
  // The quotes keep a path with spaces together as the first argument. CreateProcessW may write
  // into the command line, so it gets a local, writable string.
  std::wstring commandLine = L"\"" + c.application + L"\" " + c.arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION process{};
  LARGE_INTEGER start, end;
  // Read just before the call, so that both times include the creation of the process.
  QueryPerformanceCounter(&start);
  if (!CreateProcessW(c.application.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                      NORMAL_PRIORITY_CLASS, nullptr, nullptr, &startup, &process))
    return run;
  WaitForSingleObject(process.hProcess, INFINITE);
  // Read before the exit code is fetched and the handles are closed, so that this work is not
  // counted.
  QueryPerformanceCounter(&end);
  // Starts as a failure, so that an exit code that cannot be read does not pass for success.
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  run.ok = code == 0;
  run.toExit = Milliseconds(end.QuadPart - start.QuadPart);
  const HANDLE stamp = CreateFileW(stampPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (stamp != INVALID_HANDLE_VALUE) {
    LARGE_INTEGER atMain{};
    DWORD read = 0;
    // The stamp is a raw counter value on the same clock as start, so the difference is the time
    // to main. A file shorter than 8 bytes leaves toMain at -1.
    if (ReadFile(stamp, &atMain, sizeof atMain, &read, nullptr) && read == sizeof atMain)
      run.toMain = Milliseconds(atMain.QuadPart - start.QuadPart);
    CloseHandle(stamp);
  }
  return run;
}

// A 16 x 16 32-bit BMP, a black square on white, under both names.
bool WriteFrame(const std::wstring& name) {
  const int side = 16;
  // 14 bytes of file header, 40 of picture header and 16 * 16 * 4 = 1024 of pixels, 1078 in all.
  // Bytes not set below stay zero, which also means no compression. At 4 bytes a pixel the rows
  // need no padding.
  unsigned char file[54 + side * side * 4] = {'B', 'M'};
  // Least significant byte first, as BMP wants it: 1078 is 0x436 and is stored as 36 04 00 00.
  auto put32 = [&](int at, unsigned v) {
    for (int k = 0; k < 4; ++k) file[at + k] = static_cast<unsigned char>(v >> (8 * k));
  };
  put32(2, sizeof file);
  put32(10, 54);
  put32(14, 40);
  put32(18, side);
  put32(22, side);
  // Planes and bits per pixel are 16-bit fields; both values fit the low byte.
  file[26] = 1;
  file[28] = 32;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const bool ink = x >= 4 && x < 12 && y >= 4 && y < 12;
      for (int k = 0; k < 3; ++k) file[54 + (y * side + x) * 4 + k] = ink ? 0 : 255;
    }
  const HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = WriteFile(h, file, sizeof file, &written, nullptr) && written == sizeof file;
  // The close comes first in the expression, so the handle is released even when the write failed.
  return CloseHandle(h) && ok;
}

// Measure picks cases 0 to 4 out of this list by position, so a new case belongs at the end unless
// the numbers there change too. The picture names are relative: the programs start in the bench's
// own folder, where main writes the frames.
std::vector<Case> CasesOf(const std::string& dir, const std::string& tracer) {
  const std::wstring d = WindowsPath(dir) + L"\\";
  const std::wstring plugin =
      std::wstring(kPluginOptions) + L" __tmp_quilvex_in__.bmp -g -o __tmp_quilvex_out__.pgm";
  const std::wstring unicode =
      std::wstring(kPluginOptions) + L" \"\u5165\u529b \u00fc.bmp\" -g -o \u51fa\u529b-\u00fc.pgm";
  const std::wstring quilvex = WindowsPath(tracer);
  return {
      {L"bare (KERNEL32 alone)", d + L"tracer_start_bare.exe", L"", true, {}, {}},
      {L"empty (KERNEL32, msvcrt)", d + L"tracer_start_empty.exe", L"", true, {}, {}},
      {L"empty + SHELL32", d + L"tracer_start_shell32.exe", L"", true, {}, {}},
      {L"tracer's main, plug-in's line", d + L"tracer_start_main.exe", plugin, true, {}, {}},
      {L"tracer's main, Unicode names", d + L"tracer_start_main.exe", unicode, true, {}, {}},
      {L"quilvex.exe, plug-in's line", quilvex, plugin, false, {}, {}},
  };
}

// Sorts its own copy. With an even count it takes the upper of the middle two: 1, 2, 3, 4 gives 3.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double Least(const std::vector<double>& v) {
  return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

// False when a program failed.
bool Measure(const std::string& label, const std::string& dir, const std::string& tracer, int runs,
             const std::wstring& stampPath) {
  std::vector<Case> cases = CasesOf(dir, tracer);
  // The rounds are the outer loop, so a spell of load on the machine falls on all programs rather
  // than on one.
  for (int round = -1; round < runs; ++round) {  // round -1 warms the file cache
    for (Case& c : cases) {
      const Run run = Start(c, stampPath);
      // One failure ends this set without a table. A missing stamp counts as failure only for
      // programs that take one.
      if (!run.ok || (c.stamps && run.toMain < 0)) {
        std::printf("%s: %ls failed\n", label.c_str(), c.name.c_str());
        return false;
      }
      if (round < 0) continue;
      if (c.stamps) c.toMain.push_back(run.toMain);
      c.toExit.push_back(run.toExit);
    }
  }
  std::printf("\n%s programs: ms from CreateProcess, median and least of %d runs\n", label.c_str(),
              runs);
  std::printf("%-32s | %8s %8s | %8s %8s\n", "program", "to main", "least", "to exit", "least");
  for (const Case& c : cases) {
    if (c.stamps)
      std::printf("%-32ls | %8.1f %8.1f | %8.1f %8.1f\n", c.name.c_str(), Median(c.toMain),
                  Least(c.toMain), Median(c.toExit), Least(c.toExit));
    else
      std::printf("%-32ls | %8s %8s | %8.1f %8.1f\n", c.name.c_str(), "", "", Median(c.toExit),
                  Least(c.toExit));
  }
  const double empty = Median(cases[1].toMain);
  // The two runs of tracer_start_main.exe; quilvex.exe takes no stamp, so its main cannot be
  // judged. A median of 12.0 against 8.5 is 3.5 over and meets the target. A miss is printed but
  // does not make the result false.
  for (int k = 3; k <= 4; ++k) {
    const double over = Median(cases[k].toMain) - empty;
    std::printf("%s %ls: main %.1f ms after the empty program's (target <= %.0f: %s)\n",
                label.c_str(), cases[k].name.c_str(), over, kTarget,
                over <= kTarget ? "met" : "MISSED");
  }
  std::printf("%s SHELL32 costs an empty program %.1f ms to main, msvcrt %.1f ms\n", label.c_str(),
              Median(cases[2].toMain) - empty, empty - Median(cases[0].toMain));
  std::fflush(stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // The program name and RUNS, then whole triples: argc is 5 for one set, 8 for two.
  if (argc < 5 || (argc - 2) % 3 != 0) {
    std::fprintf(stderr, "usage: tracer_start_bench RUNS LABEL DIR TRACER [LABEL DIR TRACER]...\n");
    return 2;
  }
  // At least three rounds; atoi answers 0 for text that is no number, which also becomes 3.
  const int runs = std::max(3, std::atoi(argv[1]));
  wchar_t folder[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, folder);
  const std::wstring stampPath = std::wstring(folder) + L"\\start.stamp";
  if (!WriteFrame(L"__tmp_quilvex_in__.bmp") || !WriteFrame(L"\u5165\u529b \u00fc.bmp")) {
    std::fprintf(stderr, "tracer_start_bench: cannot write the frame\n");
    return 1;
  }
  // Must precede the first start: the programs inherit this environment and find the stamp file
  // through it.
  SetEnvironmentVariableW(L"QUILVEX_START_STAMP", stampPath.c_str());
  std::printf(
      "Start-up under Wine: each program started hidden with no handles, as the plug-in\n"
      "starts the tracer; the programs take turns. Target: the tracer's main within\n"
      "%.0f ms of the empty program's (medians).\n",
      kTarget);
  bool ok = true;
  // Measure stands before the && so that later sets still run after one has failed.
  for (int i = 2; i + 2 < argc; i += 3)
    ok = Measure(argv[i], argv[i + 1], argv[i + 2], runs, stampPath) && ok;
  return ok ? 0 : 1;
}
