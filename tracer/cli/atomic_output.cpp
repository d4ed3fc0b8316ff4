#include "cli/atomic_output.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
std::string WindowsError(DWORD code) {
  char text[256] = {};
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           code, 0, text, sizeof text, nullptr);
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ')) --n;
  if (n == 0) return "Windows error " + std::to_string(code);
  return std::string(text, n);
}

int OpenExclusive(const char* path) {
  return _open(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
}
int ProcessId() { return _getpid(); }
#else
int OpenExclusive(const char* path) {
  return open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}
int ProcessId() { return static_cast<int>(getpid()); }
#endif

// The target replaced in one step; Windows may refuse briefly while another
// process still has the old file open.
bool Replace(const std::string& from, const std::string& to, std::string* error) {
#ifdef _WIN32
  DWORD code = 0;
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    code = GetLastError();
    if (code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION) break;
    const DWORD attributes = GetFileAttributesA(to.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) break;
    Sleep(10);
  }
  *error = "cannot replace: " + WindowsError(code);
  return false;
#else
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  *error = std::string("cannot replace: ") + std::strerror(errno);
  return false;
#endif
}

// Devices and pipes (/dev/null, a FIFO, NUL) are written in place: a file
// renamed over one would destroy it, and being whole means nothing for them.
bool IsStream(const std::string& path) {
#ifdef _WIN32
  HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const DWORD type = GetFileType(h);
  CloseHandle(h);
  return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
#else
  struct stat st;
  return stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
#endif
}

}  // namespace

AtomicOutput::~AtomicOutput() {
  if (!committed) AbandonAtomicOutput(this);
}

bool OpenAtomicOutput(const std::string& path, AtomicOutput* out, std::string* error) {
  out->path = path;
  out->committed = false;
  if (path == "-") {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    out->file = stdout;
    return true;
  }
  if (IsStream(path)) {
    out->file = std::fopen(path.c_str(), "wb");
    if (!out->file) {
      *error = std::string("cannot open: ") + std::strerror(errno);
      return false;
    }
    return true;
  }
  // Appending to the whole name keeps the file in the target's directory
  // without taking the path apart (a multibyte name may hold a 0x5C byte).
  const std::string base = path + ".quilvex-" + std::to_string(ProcessId()) + "-";
  int fd = -1;
  for (int n = 0; n < 100 && fd < 0; ++n) {
    out->tempPath = base + std::to_string(n) + ".tmp";
    fd = OpenExclusive(out->tempPath.c_str());
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    *error = std::string("cannot create: ") + std::strerror(errno);
    out->tempPath.clear();
    return false;
  }
#ifdef _WIN32
  out->file = _fdopen(fd, "wb");
#else
  out->file = fdopen(fd, "wb");
#endif
  if (!out->file) {
    *error = std::string("cannot create: ") + std::strerror(errno);
#ifdef _WIN32
    _close(fd);
#else
    close(fd);
#endif
    std::remove(out->tempPath.c_str());
    out->tempPath.clear();
    return false;
  }
  std::setvbuf(out->file, nullptr, _IOFBF, 1 << 20);
  return true;
}

bool CommitAtomicOutput(AtomicOutput* out, std::string* error) {
  if (!out->file) {
    *error = "not open";
    return false;
  }
  if (out->path == "-") {
    const bool ok = std::fflush(out->file) == 0 && !std::ferror(out->file);
    out->file = nullptr;
    out->committed = ok;
    if (!ok) *error = std::string("write failed: ") + std::strerror(errno);
    return ok;
  }
  bool ok = std::fflush(out->file) == 0 && !std::ferror(out->file);
  if (!ok) *error = std::string("write failed: ") + std::strerror(errno);
  if (std::fclose(out->file) != 0 && ok) {
    ok = false;
    *error = std::string("write failed: ") + std::strerror(errno);
  }
  out->file = nullptr;
  if (out->tempPath.empty()) {  // written in place
    out->committed = ok;
    return ok;
  }
  if (ok) ok = Replace(out->tempPath, out->path, error);
  if (!ok) {
    std::remove(out->tempPath.c_str());
    out->tempPath.clear();
    return false;
  }
  out->tempPath.clear();
  out->committed = true;
  return true;
}

void AbandonAtomicOutput(AtomicOutput* out) {
  if (out->file && out->file != stdout) std::fclose(out->file);
  if (out->file == stdout) std::fflush(stdout);
  out->file = nullptr;
  if (!out->tempPath.empty()) std::remove(out->tempPath.c_str());
  out->tempPath.clear();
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
