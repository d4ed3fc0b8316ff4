// The file seam's system calls on Windows: every name goes to the system as
// UTF-16, so names outside the ANSI code page survive.
#ifdef _WIN32

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cwchar>

#include "failure.h"
#include "file.h"

namespace {

// Joins `doing` and the system's text with ": ", or gives the text alone when `doing` is empty. It
// never returns, so callers use the stream or descriptor after it without another test.
[[noreturn]] void FailOpening(std::string_view doing, int code) {
  std::string why(doing);
  if (!why.empty()) why += ": ";
  throw Failure(why + ErrnoText(code));
}

// The handle still belongs to the stream, so nobody closes it here. Writing through it passes by
// the runtime's buffer, which is why the writers below flush first.
HANDLE OsHandle(std::FILE* stream) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

// The file a link or junction leads to; `path` itself when it is none, or
// when its target does not exist (then the link itself is replaced).
std::string FollowReparsePoint(const std::string& path) {
  const std::wstring wide = Utf16(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  // The attributes are those of the link itself, not of its target. A path that does not exist
  // also comes back unchanged, ready to be created.
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return path;
  // Opening without FILE_FLAG_OPEN_REPARSE_POINT follows the whole chain of links. Access 0 asks
  // for no right to the contents, and backup semantics let a folder be opened too.
  HANDLE h = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return path;
  std::wstring target(32768, L'\0');
  const DWORD n = GetFinalPathNameByHandleW(h, target.data(), static_cast<DWORD>(target.size()),
                                            FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  CloseHandle(h);
  // On success n is the length without the terminator; when the buffer is too small it is the size
  // needed, so n >= size means that nothing usable was written.
  if (n == 0 || n >= target.size()) return path;
  target.resize(n);
  return Utf8(target);
}

}  // namespace

// Converts in two passes, the first only counting: the two bytes of "é" give n = 1. As the length
// is passed, no terminator is counted. Empty text returns early because the system call rejects a
// length of 0.
std::wstring Utf16(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

std::string Utf8(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()),
                                    nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), utf8.data(), n,
                      nullptr, nullptr);
  return utf8;
}

std::string WindowsErrorText(unsigned long code) {
  wchar_t text[256] = {};
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           code, 0, text, 256, nullptr);
  // One line, without the system's line end and full stop.
  while (n > 0 && std::wcschr(L"\r\n .", text[n - 1]) != nullptr) --n;
  // No text was found, or it did not fit the buffer. Otherwise code 5, "Access is denied.\r\n" on
  // an English system, has been trimmed to "Access is denied".
  if (n == 0) return "Windows error " + std::to_string(code);
  return Utf8(std::wstring_view(text, n));
}

File File::Open(const std::string& path, const char* mode, std::string_view doing) {
  // Widening char by char is enough, as modes such as "rb" are plain ASCII.
  const std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
  std::FILE* stream = _wfopen(Utf16(path).c_str(), wideMode.c_str());
  if (!stream) FailOpening(doing, errno);
  return File(stream, true);
}

File File::CreateNew(const std::string& path, int, int& error) {
  // _O_EXCL together with _O_CREAT makes a taken name fail with EEXIST instead of opening that
  // file. The permission argument is ignored on this system.
  const int fd =
      _wopen(Utf16(path).c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0) {
    error = errno;
    return File();
  }
  std::FILE* stream = _fdopen(fd, "w+b");
  if (!stream) {
    // Saved before the cleanup, whose calls may set errno again. The descriptor is closed before
    // the removal because Windows will not delete a file the runtime holds open.
    error = errno;
    _close(fd);
    RemoveFile(path);
    return File();
  }
  return File(stream, true);
}

File File::OpenInPlace(const std::string& path, std::string_view doing) {
  // With neither _O_CREAT nor _O_TRUNC, a missing file is an error and an existing one keeps its
  // contents.
  const int fd = _wopen(Utf16(path).c_str(), _O_WRONLY | _O_BINARY);
  if (fd < 0) FailOpening(doing, errno);
  std::FILE* stream = _fdopen(fd, "wb");  // which, unlike fopen's "wb", cuts nothing
  if (!stream) {
    const int code = errno;
    _close(fd);
    FailOpening(doing, code);
  }
  return File(stream, true);
}

File File::Borrow(std::FILE* stream) {
  // In text mode the runtime would turn each "\n" written into "\r\n" and alter binary data. The
  // setting stays on the stream after the File is gone.
  _setmode(_fileno(stream), _O_BINARY);
  return File(stream, false);
}

void WriteBytes(std::FILE* out, const void* data, std::size_t size) {
  // The C runtime reports a full disk as "Invalid argument": write through
  // the system, which says why. Bytes the runtime still holds go first.
  if (std::fflush(out) != 0) throw Failure("write failed: " + ErrnoText(errno));
  const HANDLE handle = OsHandle(out);
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // WriteFile takes a 32-bit count, so large buffers go in pieces of at most 1 GiB: 2.5 GiB goes
    // as 1, 1 and 0.5 when each write is complete.
    const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(handle, p, chunk, &written, nullptr))
      throw Failure("write failed: " + WindowsErrorText(GetLastError()));
    // A write that succeeds with no bytes would repeat this loop forever, so it is reported as a
    // full disk.
    if (written == 0) throw Failure("write failed: " + WindowsErrorText(ERROR_DISK_FULL));
    p += written;
    size -= written;
  }
}

void WriteText(std::FILE* out, const std::string& text) {
  // Text still buffered must come out before the console write, which does not go through the
  // stream.
  std::fflush(out);
  if (IsTerminal(out)) {
    const HANDLE handle = OsHandle(out);
    const std::wstring wide = Utf16(text);
    DWORD written = 0;
    WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), out);
  std::fflush(out);
}

bool IsTerminal(std::FILE* stream) {
  DWORD mode = 0;
  const HANDLE handle = OsHandle(stream);
  // GetConsoleMode succeeds only for a console handle, so files, pipes and NUL all answer false.
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

FileKind KindOf(const std::string& path) {
  const std::wstring wide = Utf16(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return FileKind::Directory;
  // Folders are settled above because this open, without backup semantics, fails for them. Any
  // failure here reads as Missing, whatever its cause.
  HANDLE h = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return FileKind::Missing;
  const DWORD type = GetFileType(h);
  CloseHandle(h);
  return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE ? FileKind::Stream : FileKind::Regular;
}

OutputTarget FindOutputTarget(const std::string& path) {
  OutputTarget t;
  t.path = FollowReparsePoint(path);
  t.folder = DirectoryPart(t.path);
  t.kind = KindOf(t.path);
  // Only a regular file has its names counted; anything else keeps the default of 1, as does a
  // file that cannot be queried.
  if (t.kind != FileKind::Regular) return t;
  HANDLE h =
      CreateFileW(Utf16(t.path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  BY_HANDLE_FILE_INFORMATION info;
  if (h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, &info))
    t.links = static_cast<int>(info.nNumberOfLinks);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  return t;
}

// The read-only attribute; what the file's security allows shows when it
// is opened.
int WriteRefusal(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Utf16(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) ? EACCES
                                                                                         : 0;
}

std::string TemporaryFolder() {
  wchar_t folder[MAX_PATH + 1] = {};
  const DWORD n = GetTempPathW(MAX_PATH + 1, folder);
  // n above MAX_PATH is the size needed, not a length, so that case and a failure (0) both fall
  // back to the current folder.
  return n > 0 && n <= MAX_PATH ? Utf8(std::wstring_view(folder, n)) : std::string(".\\");
}

void KeepOwnerAndMode(std::FILE*, const OutputTarget&) {}

// Windows may refuse the move briefly while another process still has the
// old file open.
void MoveOver(const std::string& from, const std::string& to) {
  const std::wstring wideFrom = Utf16(from), wideTo = Utf16(to);
  DWORD code = 0;
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_REPLACE_EXISTING)) return;
    code = GetLastError();
    // Only these two errors can pass with time; any other ends the loop at once. Fifty tries 10 ms
    // apart wait about half a second in all.
    if (code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION) break;
    // A folder in the way is also refused with access denied, but waiting would not help.
    const DWORD attributes = GetFileAttributesW(wideTo.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) break;
    Sleep(10);
  }
  throw Failure("cannot replace: " + WindowsErrorText(code));
}

void RemoveFile(const std::string& path) { _wremove(Utf16(path).c_str()); }

std::int64_t FileLength(std::FILE* file) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(OsHandle(file), &size))
    throw Failure("write failed: " + WindowsErrorText(GetLastError()));
  return size.QuadPart;
}

void ClaimRoom(std::FILE*, std::int64_t) {}

void EndAt(std::FILE* file, std::int64_t length) {
  // The order matters: buffered bytes must reach the file before it is cut, SetEndOfFile cuts at
  // the position just set, and the last call waits for the disk. The file position is left at
  // `length`.
  if (std::fflush(file) != 0) throw Failure("write failed: " + ErrnoText(errno));
  const HANDLE handle = OsHandle(file);
  LARGE_INTEGER end;
  end.QuadPart = length;
  if (!SetFilePointerEx(handle, end, nullptr, FILE_BEGIN) || !SetEndOfFile(handle) ||
      !FlushFileBuffers(handle))
    throw Failure("write failed: " + WindowsErrorText(GetLastError()));
}

#endif
