#include "cli/atomic_output.h"

#include <cerrno>
#include <utility>

#include "failure.h"

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
int ProcessId() { return _getpid(); }
#else
int ProcessId() { return static_cast<int>(getpid()); }
#endif

// The target replaced in one step; Windows may refuse briefly while another
// process still has the old file open.
void Replace(const std::string& from, const std::string& to) {
#ifdef _WIN32
  DWORD code = 0;
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return;
    code = GetLastError();
    if (code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION) break;
    const DWORD attributes = GetFileAttributesA(to.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) break;
    Sleep(10);
  }
  throw Failure("cannot replace: " + WindowsErrorText(code));
#else
  if (std::rename(from.c_str(), to.c_str()) != 0)
    throw Failure("cannot replace: " + ErrnoText(errno));
#endif
}

}  // namespace

AtomicOutput::AtomicOutput(const std::string& path) : path_(path) {
  if (path == "-") {
    file_ = File::Borrow(stdout);
    return;
  }
  // Devices and pipes (/dev/null, a FIFO, NUL) are written in place: a file
  // renamed over one would destroy it, and being whole means nothing for them.
  if (KindOf(path) == FileKind::Stream) {
    file_ = File::Open(path, "wb", "cannot open");
    return;
  }
  // Appending to the whole name keeps the file in the target's directory
  // without taking the path apart (a multibyte name may hold a 0x5C byte).
  const std::string base = path + ".quilvex-" + std::to_string(ProcessId()) + "-";
  for (int n = 0; n < 100 && !file_; ++n) {
    tempPath_ = base + std::to_string(n) + ".tmp";
    file_ = File::CreateNew(tempPath_, "cannot create");
  }
  if (!file_) {
    tempPath_.clear();
    throw Failure("cannot create: " + ErrnoText(EEXIST));
  }
  std::setvbuf(file_.get(), nullptr, _IOFBF, 1 << 20);
}

AtomicOutput::~AtomicOutput() { Abandon(); }

void AtomicOutput::Commit() {
  try {
    file_.Close();
    if (!tempPath_.empty()) Replace(tempPath_, path_);
  } catch (...) {
    Abandon();
    throw;
  }
  tempPath_.clear();
}

void AtomicOutput::Abandon() {
  file_ = File();
  if (!tempPath_.empty()) std::remove(std::exchange(tempPath_, std::string()).c_str());
}

void RemoveStaleOutput(const std::string& path) {
  if (path == "-") return;
#ifdef _WIN32
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
  DeleteFileA(path.c_str());
#else
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  unlink(path.c_str());
#endif
}
