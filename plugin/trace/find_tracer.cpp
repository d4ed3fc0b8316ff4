#include "trace/find_tracer.h"

#include <cstddef>
#include <utility>

#include "platform/platform.h"
#include "trace/narrow_path.h"
#include "trace/tracer_contract.h"

namespace {

constexpr std::size_t kPathBufferSize = 4096;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Only a drive path or a network path is independent of the current
// directory; "." or "bin" would lead the search back into it. Its first
// three bytes are then whole characters: no lead byte is a letter, a colon
// or a separator.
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
  std::string candidate = JoinPath(directory, kTracerExecutable);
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

// Each entry of a PATH value in turn, cut at its semicolons.
bool TracerOnPath(const std::string& entries, std::string& found) {
  std::size_t start = 0;
  for (std::size_t at = 0;; at = NextCharacter(entries, at)) {
    if (at < entries.size() && entries[at] != ';') continue;
    if (TracerIn(entries.substr(start, at - start), found)) return true;
    if (at == entries.size()) return false;
    start = at + 1;
  }
}

}  // namespace

std::string FindTracer() {
  std::string found;
  if (TracerIn(HostProgramDirectory(), found)) return found;
  if (TracerIn(platform::SystemDirectory(), found)) return found;
  const std::string windows = platform::WindowsDirectory();
  if (!windows.empty()) {
    if (TracerIn(JoinPath(windows, "System"), found)) return found;
    if (TracerIn(windows, found)) return found;
  }
  const char* const path = platform::EnvironmentValue("PATH");
  if (path != nullptr) TracerOnPath(path, found);
  return found;
}
