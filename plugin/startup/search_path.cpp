#include "startup/search_path.h"

#include <cstddef>
#include <string>

#include "platform/platform.h"

namespace {

constexpr std::size_t kPathBufferSize = 4096;

}  // namespace

int ExtendSearchPath(void* module, unsigned long notification, void*) noexcept {
  if (notification != kProcessAttach) return 1;
  char directory[kPathBufferSize] = {};
  platform::ModuleFileName(module, directory, kPathBufferSize - 1);
  platform::RemoveFileSpec(directory);
  const char* const path = platform::EnvironmentValue("PATH");
  try {
    std::string assignment = "PATH=";
    if (path != nullptr) {
      assignment += path;
      assignment += ';';
    }
    assignment += directory;
    platform::PutEnvironment(assignment.c_str());
  } catch (...) {
    // Out of memory at load: PATH stays as it was; the module still loads.
  }
  return 1;
}
