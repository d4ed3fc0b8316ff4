// The file seam's system calls on POSIX systems.
#ifndef _WIN32

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "failure.h"
#include "file.h"

namespace {

// The code comes in as a value because building the message may itself change errno.
[[noreturn]] void FailOpening(std::string_view doing, int code) {
  std::string why(doing);
  if (!why.empty()) why += ": ";
  throw Failure(why + ErrnoText(code));
}

// The directory of `path` with its links resolved ("" for the root, so a
// name follows after "/"), or nothing when it cannot be resolved.
std::optional<std::string> RealDirectory(const std::string& path) {
  const std::string dir = DirectoryPart(path);
  // A bare name has an empty directory part, which realpath would reject, so "." stands in. With a
  // null buffer realpath allocates the result, hence the free below.
  char* real = realpath(dir.empty() ? "." : dir.c_str(), nullptr);
  if (!real) return std::nullopt;
  std::string s(real);
  std::free(real);
  return s == "/" ? std::string() : s;
}

}  // namespace

File File::Open(const std::string& path, const char* mode, std::string_view doing) {
  std::FILE* stream = std::fopen(path.c_str(), mode);
  if (!stream) FailOpening(doing, errno);
  return File(stream, true);
}

File File::CreateNew(const std::string& path, int mode, int& error) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) {
    error = errno;
    return File();
  }
  std::FILE* stream = fdopen(fd, "w+b");
  if (!stream) {
    error = errno;
    close(fd);
    unlink(path.c_str());
    return File();
  }
  return File(stream, true);
}

File File::OpenInPlace(const std::string& path, std::string_view doing) {
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) FailOpening(doing, errno);
  std::FILE* stream = fdopen(fd, "wb");  // which, unlike fopen's "wb", cuts nothing
  if (!stream) {
    const int code = errno;
    close(fd);
    FailOpening(doing, code);
  }
  return File(stream, true);
}

File File::Borrow(std::FILE* stream) { return File(stream, false); }

void WriteBytes(std::FILE* out, const void* data, std::size_t size) {
  if (size > 0 && std::fwrite(data, 1, size, out) != size)
    throw Failure("write failed: " + ErrnoText(errno));
}

void WriteText(std::FILE* out, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), out);
  std::fflush(out);
}

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) != 0; }

// Follows links, and any stat failure counts as Missing, a forbidden directory included.
FileKind KindOf(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return FileKind::Missing;
  if (S_ISREG(st.st_mode)) return FileKind::Regular;
  if (S_ISDIR(st.st_mode)) return FileKind::Directory;
  return FileKind::Stream;
}

OutputTarget FindOutputTarget(const std::string& path) {
  OutputTarget t;
  t.path = path;
  for (int hops = 0; hops < 40; ++hops) {
    const std::optional<std::string> real = RealDirectory(t.path);
    if (!real) {
      t.folder = DirectoryPart(t.path);
      t.kind = KindOf(t.path);  // creating the file will say what is wrong
      return t;
    }
    const std::string& dir = *real;
    // /proc holds the aliases of open files (/dev/stdout leads to
    // /proc/self/fd/1): they are written as they are.
    if (dir.rfind("/proc/", 0) == 0 || dir == "/proc") {
      t.kind = FileKind::Stream;
      return t;
    }
    t.folder = DirectoryPart(t.path);
    const std::string full = dir + "/" + t.path.substr(t.folder.size());
    struct stat st;
    if (lstat(full.c_str(), &st) != 0) {
      t.path = full;
      t.kind = FileKind::Missing;
      return t;
    }
    if (!S_ISLNK(st.st_mode)) {
      t.path = full;
      if (S_ISREG(st.st_mode)) {
        t.kind = FileKind::Regular;
        t.mode = static_cast<int>(st.st_mode & 07777);
        t.owner = st.st_uid;
        t.group = st.st_gid;
        t.links = static_cast<int>(st.st_nlink);
      } else {
        t.kind = S_ISDIR(st.st_mode) ? FileKind::Directory : FileKind::Stream;
      }
      return t;
    }
    char target[PATH_MAX];
    const ssize_t n = readlink(full.c_str(), target, sizeof target);
    if (n <= 0 || n == static_cast<ssize_t>(sizeof target)) {
      t.kind = KindOf(full);
      return t;
    }
    const std::string next(target, static_cast<std::size_t>(n));
    t.path = next[0] == '/' ? next : dir + "/" + next;
  }
  throw Failure("cannot create: " + ErrnoText(ELOOP));
}

int WriteRefusal(const std::string& path) {
  // By the effective ids, as opening the file would be judged.
  return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 ? 0 : errno;
}

std::string TemporaryFolder() {
  const char* dir = std::getenv("TMPDIR");
  std::string folder = dir && dir[0] ? dir : "/tmp";
  if (folder.back() != '/') folder += '/';
  return folder;
}

void KeepOwnerAndMode(std::FILE* file, const OutputTarget& target) {
  const int fd = fileno(file);
  const auto group = static_cast<gid_t>(target.group);
  if (target.owner >= 0 && fchown(fd, static_cast<uid_t>(target.owner), group) != 0) {
    // Only root may give a file away, but anyone may give it a group of
    // their own; where neither is allowed it is the writer's, as cp leaves it.
    [[maybe_unused]] const int groupKept = fchown(fd, static_cast<uid_t>(-1), group);
  }
  // After the owner, whose change clears the set-id bits.
  if (target.mode >= 0) fchmod(fd, static_cast<mode_t>(target.mode));
}

void MoveOver(const std::string& from, const std::string& to) {
  // rename replaces the target atomically but cannot cross file systems, so both names must lie on
  // the same one.
  if (std::rename(from.c_str(), to.c_str()) != 0)
    throw Failure("cannot replace: " + ErrnoText(errno));
}

void RemoveFile(const std::string& path) { unlink(path.c_str()); }

std::int64_t FileLength(std::FILE* file) {
  struct stat st;
  if (fstat(fileno(file), &st) != 0) throw Failure("write failed: " + ErrnoText(errno));
  return st.st_size;
}

void ClaimRoom(std::FILE* file, std::int64_t length) {
#ifdef __linux__
  // Blocks past the end are claimed without moving it; a file system that
  // cannot claim them says so, and is written without.
  if (length > 0 && fallocate(fileno(file), FALLOC_FL_KEEP_SIZE, 0, length) != 0 &&
      (errno == ENOSPC || errno == EDQUOT || errno == EFBIG))
    throw Failure("write failed: " + ErrnoText(errno));
#else
  (void)file;
  (void)length;
#endif
}

void EndAt(std::FILE* file, std::int64_t length) {
  if (std::fflush(file) != 0 || ftruncate(fileno(file), length) != 0 || fsync(fileno(file)) != 0)
    throw Failure("write failed: " + ErrnoText(errno));
}

#endif
