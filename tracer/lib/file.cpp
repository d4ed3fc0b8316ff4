#include "file.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "failure.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

std::string ErrnoText(int code) { return code ? std::strerror(code) : "I/O error"; }

namespace {

[[noreturn]] void FailOpening(std::string_view doing, int code) {
  std::string why(doing);
  if (!why.empty()) why += ": ";
  throw Failure(why + ErrnoText(code));
}

}  // namespace

#ifdef _WIN32
std::string WindowsErrorText(unsigned long code) {
  char text[256] = {};
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           code, 0, text, sizeof text, nullptr);
  // One line, without the system's line end and full stop.
  while (n > 0 && std::strchr("\r\n .", text[n - 1]) != nullptr) --n;
  if (n == 0) return "Windows error " + std::to_string(code);
  return std::string(text, n);
}
#endif

File File::Open(const std::string& path, const char* mode, std::string_view doing) {
  std::FILE* stream = std::fopen(path.c_str(), mode);
  if (!stream) FailOpening(doing, errno);
  return File(stream, true);
}

File File::CreateNew(const std::string& path, std::string_view doing) {
#ifdef _WIN32
  const int fd =
      _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
#endif
  if (fd < 0) {
    if (errno == EEXIST) return File();
    FailOpening(doing, errno);
  }
#ifdef _WIN32
  std::FILE* stream = _fdopen(fd, "wb");
#else
  std::FILE* stream = fdopen(fd, "wb");
#endif
  if (!stream) {
    const int code = errno;
#ifdef _WIN32
    _close(fd);
#else
    close(fd);
#endif
    std::remove(path.c_str());
    FailOpening(doing, code);
  }
  return File(stream, true);
}

File File::Borrow(std::FILE* stream) {
#ifdef _WIN32
  _setmode(_fileno(stream), _O_BINARY);
#endif
  return File(stream, false);
}

File::File(File&& other) noexcept
    : stream_(std::exchange(other.stream_, nullptr)), owned_(other.owned_) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    File old(std::move(*this));
    stream_ = std::exchange(other.stream_, nullptr);
    owned_ = other.owned_;
  }
  return *this;
}

File::~File() {
  if (stream_ && owned_) std::fclose(stream_);
}

void File::Close() {
  std::FILE* stream = std::exchange(stream_, nullptr);
  if (!stream) return;
  int code = 0;
  if (std::fflush(stream) != 0 || std::ferror(stream)) code = errno ? errno : EIO;
  if (owned_ && std::fclose(stream) != 0 && code == 0) code = errno ? errno : EIO;
  if (code) throw Failure("write failed: " + ErrnoText(code));
}

void WriteBytes(std::FILE* out, const void* data, std::size_t size) {
#ifdef _WIN32
  // The C runtime reports a full disk as "Invalid argument": write through
  // the system, which says why. Bytes the runtime still holds go first.
  if (std::fflush(out) != 0) throw Failure("write failed: " + ErrnoText(errno));
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(out)));
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(handle, p, chunk, &written, nullptr))
      throw Failure("write failed: " + WindowsErrorText(GetLastError()));
    if (written == 0) throw Failure("write failed: " + WindowsErrorText(ERROR_DISK_FULL));
    p += written;
    size -= written;
  }
#else
  if (size > 0 && std::fwrite(data, 1, size, out) != size)
    throw Failure("write failed: " + ErrnoText(errno));
#endif
}

FileKind KindOf(const std::string& path) {
#ifdef _WIN32
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return FileKind::Directory;
  HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return FileKind::Missing;
  const DWORD type = GetFileType(h);
  CloseHandle(h);
  return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE ? FileKind::Stream : FileKind::Regular;
#else
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return FileKind::Missing;
  if (S_ISREG(st.st_mode)) return FileKind::Regular;
  if (S_ISDIR(st.st_mode)) return FileKind::Directory;
  return FileKind::Stream;
#endif
}
