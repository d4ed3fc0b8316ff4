// Stands in for the tracer in the host's end-to-end tests. It notes how it
// was started (command line, PATH, current directory) and keeps a copy of
// the picture it was given, in log\ beside itself; then, as fake_tracer.ctl
// beside itself says, writes a prepared greymap, sleeps, and exits.
//   pgm=NAME       copy NAME (beside the tracer) to the output file
//   echo_ms=N      instead, write the input's green channel as the greymap,
//                  N ms after reading the input
//   pgm_calls=N    ... only in the first N runs
//   sleep_ms=N     sleep N ms, then leave log\K.survived behind
//   exit=N         exit status
//   fault=1        instead of exiting, fault: write through a null pointer
//   log=0          note nothing (for benchmarks)
// A fault ends it the way it ends the tracer.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/fault_exit.h"

namespace {

std::string OwnDirectory() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH - 1);
  std::string text = path;
  return text.substr(0, text.find_last_of('\\'));
}

std::string ReadFile(const std::string& path) {
  std::string bytes;
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
    std::fclose(file);
  }
  return bytes;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
}

std::string Setting(const std::string& control, const std::string& key) {
  size_t at = 0;
  while (at < control.size()) {
    size_t end = control.find('\n', at);
    if (end == std::string::npos) end = control.size();
    std::string line = control.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.compare(0, key.size() + 1, key + "=") == 0) return line.substr(key.size() + 1);
    at = end + 1;
  }
  return {};
}

// The first free number: runs of one test never overlap, but be safe anyway.
std::string ClaimLogName(const std::string& logDirectory, int* run) {
  CreateDirectoryA(logDirectory.c_str(), nullptr);
  for (int n = 1;; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "\\%03d", n);
    const std::string stem = logDirectory + name;
    HANDLE file = CreateFileA((stem + ".txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    *run = n;
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
      return stem;
    }
    if (GetLastError() != ERROR_FILE_EXISTS || n > 9999) return stem;
  }
}

// The green channel of the plug-in's 32-bit bottom-up BMP, as a greymap of
// its size; nothing when the input is no such BMP.
std::string GreenGreymap(const std::string& bmp) {
  constexpr std::size_t kPixelsAt = 54;
  if (bmp.size() < kPixelsAt) return {};
  auto field = [&](std::size_t at) {
    return static_cast<int>(static_cast<unsigned char>(bmp[at]) |
                            static_cast<unsigned char>(bmp[at + 1]) << 8 |
                            static_cast<unsigned char>(bmp[at + 2]) << 16 |
                            static_cast<unsigned char>(bmp[at + 3]) << 24);
  };
  const int width = field(18), height = field(22);
  if (width < 1 || height < 1 || bmp.size() < kPixelsAt + 4ull * width * height) return {};
  std::string pgm = "P5\n" + std::to_string(width) + " " + std::to_string(height) + " 255\n";
  for (int row = height - 1; row >= 0; --row) {
    for (int x = 0; x < width; ++x) pgm += bmp[kPixelsAt + 4 * (std::size_t(row) * width + x) + 1];
  }
  return pgm;
}

}  // namespace

int main() {
  EndProcessOnFault();
  const std::string directory = OwnDirectory();
  const std::string control = ReadFile(directory + "\\fake_tracer.ctl");
  std::string stem;
  int run = 1;
  if (Setting(control, "log") != "0") {
    stem = ClaimLogName(directory + "\\log", &run);
    char cwd[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, cwd);
    const char* path = std::getenv("PATH");
    WriteFile(stem + ".txt", std::string("command=") + GetCommandLineA() +
                                 "\npath=" + (path ? path : "") + "\ncwd=" + cwd + "\n");
    WriteFile(stem + ".bmp", ReadFile("__tmp_quilvex_in__.bmp"));
  }
  const std::string echoMs = Setting(control, "echo_ms");
  if (!echoMs.empty()) {
    const std::string pgm = GreenGreymap(ReadFile("__tmp_quilvex_in__.bmp"));
    Sleep(static_cast<DWORD>(std::atoi(echoMs.c_str())));
    if (!pgm.empty()) WriteFile("__tmp_quilvex_out__.pgm", pgm);
  }
  const std::string pgm = Setting(control, "pgm");
  const std::string calls = Setting(control, "pgm_calls");
  const bool writes = !pgm.empty() && (calls.empty() || run <= std::atoi(calls.c_str()));
  if (writes) WriteFile("__tmp_quilvex_out__.pgm", ReadFile(directory + "\\" + pgm));
  const int sleepMs = std::atoi(Setting(control, "sleep_ms").c_str());
  if (sleepMs > 0) {
    Sleep(static_cast<DWORD>(sleepMs));
    if (!stem.empty()) WriteFile(stem + ".survived", "");
  }
  if (Setting(control, "fault") == "1") {
    int* volatile nowhere = nullptr;
    *nowhere = 1;
  }
  return std::atoi(Setting(control, "exit").c_str());
}
