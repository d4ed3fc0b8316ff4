#include "cli/atomic_output.h"

#include <cerrno>
#include <utility>

#include "failure.h"

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
int ProcessId() { return _getpid(); }
#else
int ProcessId() { return static_cast<int>(getpid()); }
#endif

}  // namespace

AtomicOutput::AtomicOutput(const std::string& path) {
  if (path == "-") {
    file_ = File::Borrow(stdout);
    return;
  }
  const OutputTarget target = FindOutputTarget(path);
  // Being whole means nothing for a device or a pipe, and a file renamed
  // over one would destroy it.
  if (target.kind == FileKind::Stream) {
    file_ = File::Open(path, "wb", "cannot open");
    return;
  }
  if (target.kind == FileKind::Directory) throw Failure("cannot replace: " + ErrnoText(EISDIR));
  // A short name of its own, so the longest name the target may have still
  // leaves room for it.
  target_ = target.path;
  const std::string base = DirectoryPart(target_) + ".quilvex-" + std::to_string(ProcessId());
  for (int n = 0; n < 100 && !file_; ++n) {
    tempPath_ = base + "-" + std::to_string(n) + ".tmp";
    file_ = File::CreateNew(tempPath_, "cannot create");
  }
  if (!file_) {
    tempPath_.clear();
    throw Failure("cannot create: " + ErrnoText(EEXIST));
  }
  SetMode(file_.get(), target.mode);
  std::setvbuf(file_.get(), nullptr, _IOFBF, 1 << 20);
}

AtomicOutput::~AtomicOutput() { Abandon(); }

void AtomicOutput::Commit() {
  try {
    file_.Close();
    if (!tempPath_.empty()) MoveOver(tempPath_, target_);
  } catch (...) {
    Abandon();
    throw;
  }
  tempPath_.clear();
}

void AtomicOutput::Abandon() {
  file_ = File();
  if (!tempPath_.empty()) RemoveFile(std::exchange(tempPath_, std::string()));
}
