// Stands in for the tracer in the host's end-to-end tests. It notes how it
// was started (command line, PATH, current directory) and keeps a copy of
// the picture it was given, in log\ beside itself; then, as fake_tracer.ctl
// beside itself says, writes a prepared greymap, sleeps, and exits.
//   pgm=NAME       copy NAME (beside the tracer) to the output file
//   pgm_calls=N    ... only in the first N runs
//   sleep_ms=N     sleep N ms, then leave log\K.survived behind
//   exit=N         exit status
//   log=0          note nothing (for benchmarks)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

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

}  // namespace

int main() {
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
  const std::string pgm = Setting(control, "pgm");
  const std::string calls = Setting(control, "pgm_calls");
  const bool writes = !pgm.empty() && (calls.empty() || run <= std::atoi(calls.c_str()));
  if (writes) WriteFile("__tmp_quilvex_out__.pgm", ReadFile(directory + "\\" + pgm));
  const int sleepMs = std::atoi(Setting(control, "sleep_ms").c_str());
  if (sleepMs > 0) {
    Sleep(static_cast<DWORD>(sleepMs));
    if (!stem.empty()) WriteFile(stem + ".survived", "");
  }
  return std::atoi(Setting(control, "exit").c_str());
}
