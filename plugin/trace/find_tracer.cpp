/*
 * Searches a fixed series of directories for the tracer executable and stops at the first hit.
 * FindTracer supplies the candidates in order, and TracerIn rejects a directory that depends on
 * the current one, joins the file name to it and asks the platform whether the file exists. An
 * unknown directory comes through as empty text and is rejected like any other unqualified one.
 */
#include "trace/find_tracer.h"

#include <cstddef>
#include <utility>

#include "platform/platform.h"
#include "trace/tracer_contract.h"

namespace {

constexpr std::size_t kPathBufferSize = 4096;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Only a drive path or a network path is independent of the current
// directory; "." or "bin" would lead the search back into it.
bool IsFullyQualified(const std::string& directory) {
  // "C:\bin" passes; "C:bin", which is relative to the drive's current directory, and "\bin" do
  // not.
  if (directory.size() >= 3 && directory[1] == ':' && IsSeparator(directory[2])) {
    const char drive = directory[0];
    return (drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z');
  }
  return directory.size() >= 2 && IsSeparator(directory[0]) && IsSeparator(directory[1]);
}

bool TracerIn(const std::string& directory, std::string& found) {
  if (!IsFullyQualified(directory)) return false;
  std::string candidate = directory;
  // The check above guarantees at least two characters, so back() has one to read. "C:\" gets no
  // second backslash.
  if (!IsSeparator(candidate.back())) candidate += '\\';
  candidate += kTracerExecutable;
  if (!platform::FileExists(candidate.c_str())) return false;
  found = std::move(candidate);
  return true;
}

std::string HostProgramDirectory() {
  char buffer[kPathBufferSize] = {};
  platform::ModuleFileName(nullptr, buffer, kPathBufferSize - 1);
  platform::RemoveFileSpec(buffer);
  return buffer;
}

}  // namespace

std::string FindTracer() {
  std::string found;
  if (TracerIn(HostProgramDirectory(), found)) return found;
  if (TracerIn(platform::SystemDirectory(), found)) return found;
  const std::string windows = platform::WindowsDirectory();
  if (!windows.empty()) {
    const bool root = IsSeparator(windows.back());
    if (TracerIn(windows + (root ? "System" : "\\System"), found)) return found;
    if (TracerIn(windows, found)) return found;
  }
  const char* const path = platform::EnvironmentValue("PATH");
  if (path == nullptr) return found;
  const std::string entries = path;
  // For "C:\a;D:\b" the entries start at 0 and 5, and the next start, 10, lies past size 9 and
  // ends the loop.
  for (std::size_t start = 0; start <= entries.size();) {
    std::size_t end = entries.find(';', start);
    if (end == std::string::npos) end = entries.size();
    if (TracerIn(entries.substr(start, end - start), found)) return found;
    start = end + 1;
  }
  return found;
}
