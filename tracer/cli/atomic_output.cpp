#include "cli/atomic_output.h"

#include <cerrno>
#include <cstring>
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

// A new file in `folder` with a short name of its own, so the longest name
// the target may have still leaves room for it. Empty, `error` saying why,
// when none can be made.
File CreateTemporary(const std::string& folder, int mode, std::string& path, int& error) {
  const std::string base = folder + ".quilvex-" + std::to_string(ProcessId());
  for (int n = 0; n < 100; ++n) {
    path = base + "-" + std::to_string(n) + ".tmp";
    File file = File::CreateNew(path, mode, error);
    if (file) return file;
    if (error != EEXIST) break;
  }
  path.clear();
  return File();
}

// A folder as messages name it: "rodir" for "rodir/", "." for "".
std::string FolderName(std::string folder) {
#ifdef _WIN32
  const char* separators = "/\\";
#else
  const char* separators = "/";
#endif
  while (folder.size() > 1 && std::strchr(separators, folder.back())) folder.pop_back();
  return folder.empty() ? "." : folder;
}

}  // namespace

AtomicOutput::AtomicOutput(const std::string& path) {
  if (path == "-") {
    file_ = File::Borrow(stdout);
    return;
  }
  target_ = FindOutputTarget(path);
  // Being whole means nothing for a device or a pipe, and a file renamed
  // over one would destroy it.
  if (target_.kind == FileKind::Stream) {
    file_ = File::Open(path, "wb", "cannot open");
    return;
  }
  if (target_.kind == FileKind::Directory) throw Failure("cannot replace: " + ErrnoText(EISDIR));
  const bool exists = target_.kind == FileKind::Regular;
  // The folder alone would let a read-only file be replaced; cp refuses it.
  if (const int refusal = exists ? WriteRefusal(target_.path) : 0)
    throw Failure(ErrnoText(refusal));
  // A new file would part the target from its other names.
  if (exists && target_.links > 1) rewrite_ = File::OpenInPlace(target_.path, "cannot open");

  // Private until the target's own owner and bits are given at commit.
  const int mode = exists ? 0600 : 0666;
  int error = 0;
  file_ = CreateTemporary(DirectoryPart(target_.path), mode, tempPath_, error);
  if (!file_ && exists && (error == EACCES || error == EPERM)) {
    // No file can be made beside the target, which may still be written.
    if (!rewrite_) rewrite_ = File::OpenInPlace(target_.path, "cannot open");
    int elsewhere = 0;
    file_ = CreateTemporary(TemporaryFolder(), 0600, tempPath_, elsewhere);
    if (!file_)
      throw Failure("cannot create a file in " + FolderName(target_.folder) + ": " +
                    ErrnoText(error));
  }
  if (!file_) throw Failure("cannot create: " + ErrnoText(error));
  std::setvbuf(file_.get(), nullptr, _IOFBF, 1 << 20);
}

AtomicOutput::~AtomicOutput() { Abandon(); }

void AtomicOutput::Commit() {
  try {
    if (rewrite_) {
      OverwriteWith(rewrite_.get(), file_.get());
      rewrite_.Close();
    } else {
      if (!tempPath_.empty()) {
        // Written out before the set-id bits are given, which a write clears.
        if (std::fflush(file_.get()) != 0) throw Failure("write failed: " + ErrnoText(errno));
        KeepOwnerAndMode(file_.get(), target_);
      }
      file_.Close();
      if (!tempPath_.empty()) MoveOver(tempPath_, target_.path);
      tempPath_.clear();
    }
  } catch (...) {
    Abandon();
    throw;
  }
  Abandon();  // the copy a rewritten target was given
}

void AtomicOutput::Abandon() {
  rewrite_ = File();
  file_ = File();
  if (!tempPath_.empty()) RemoveFile(std::exchange(tempPath_, std::string()));
}
