// The stages of one traced frame at 1920x1080, each timed alone under the
// same conditions as inside the host: the export, the tracer's start and
// wait (a tracer that answers at once), and the import.
//   host_stage_bench TRACER.exe [RUNS]
// Runs in the current directory, where it leaves the two exchange files.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "trace/frame_export.h"
#include "trace/trace_import.h"
#include "trace/tracer_contract.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

double Now() {
  LARGE_INTEGER counter, frequency;
  QueryPerformanceCounter(&counter);
  QueryPerformanceFrequency(&frequency);
  return 1000.0 * static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

template <typename Stage>
std::vector<double> Time(int runs, Stage stage) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const double start = Now();
    stage();
    times.push_back(Now() - start);
  }
  std::sort(times.begin(), times.end());
  return times;
}

void Print(const char* name, const std::vector<double>& sorted) {
  std::printf("%-34s median %8.2f ms   min %8.2f ms   max %8.2f ms   (%zu runs)\n", name,
              sorted[sorted.size() / 2], sorted.front(), sorted.back(), sorted.size());
}

// As the plug-in starts the tracer: hidden, no handles, waited for.
bool RunTracer(const std::string& application) {
  char command[2048];
  std::snprintf(command, sizeof command, kTracerCommandFormat, 1.0, 2, 1.0, 0.2);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(application.c_str(), command, nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS,
                      nullptr, nullptr, &startup, &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, kTracerWaitMilliseconds);
  CloseHandle(process.hProcess);
  return true;
}

void WriteControl(const std::string& tracer, const char* text) {
  const std::string directory = tracer.substr(0, tracer.find_last_of("\\/") + 1);
  if (std::FILE* file = std::fopen((directory + "fake_tracer.ctl").c_str(), "wb")) {
    std::fputs(text, file);
    std::fclose(file);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: host_stage_bench TRACER.exe [RUNS]\n");
    return 2;
  }
  const std::string tracer = argv[1];
  const int runs = argc > 2 ? std::max(3, std::atoi(argv[2])) : 30;

  std::vector<YcPixel> edit(static_cast<size_t>(kWidth) * kHeight);
  std::vector<YcPixel> spare(edit.size());
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      edit[static_cast<size_t>(y) * kWidth + x] =
          YcPixel{static_cast<short>((x * 7 + y * 3) % 4097), static_cast<short>(x % 512 - 256),
                  static_cast<short>(y % 512 - 256)};
    }
  }
  // The greymap a tracer would answer, the size of the frame.
  std::vector<unsigned char> pgm;
  const std::string header = "P5\n1920 1080 255\n";
  pgm.assign(header.begin(), header.end());
  for (int i = 0; i < kWidth * kHeight; ++i) pgm.push_back(static_cast<unsigned char>(i * 13));
  if (std::FILE* file = std::fopen("answer.pgm", "wb")) {
    std::fwrite(pgm.data(), 1, pgm.size(), file);
    std::fclose(file);
  }

  std::printf("stages of one 1920x1080 frame\n");
  Print("export (WriteTracerInput)",
        Time(runs, [&] { WriteTracerInput(edit.data(), kWidth, kHeight, kWidth); }));

  WriteControl(tracer, "log=0\n");
  if (!RunTracer(tracer)) {
    std::fprintf(stderr, "host_stage_bench: cannot start %s\n", tracer.c_str());
    return 1;
  }
  Print("tracer start + wait (no output)", Time(runs, [&] { RunTracer(tracer); }));
  // The fake copies the greymap beside itself, so give it one there.
  const std::string directory = tracer.substr(0, tracer.find_last_of("\\/") + 1);
  CopyFileA("answer.pgm", (directory + "answer.pgm").c_str(), FALSE);
  WriteControl(tracer, "log=0\npgm=answer.pgm\n");
  Print("tracer start + wait (writes 2 MB)", Time(runs, [&] { RunTracer(tracer); }));

  CopyFileA("answer.pgm", kTracerOutputFile, FALSE);
  FrameRequest request{};
  Print("import (ReadTracerOutput)",
        Time(runs, [&] { ReadTracerOutput(spare.data(), &request, kWidth, kHeight); }));
  return request.width == kWidth ? 0 : 1;
}
