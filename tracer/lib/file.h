// Open files and the few file-system questions the tracer asks, behind one
// seam for POSIX and Windows. Names are UTF-8; Windows gets them as UTF-16.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// One open C stream, closed when its owner goes. Standard input and output
// are borrowed, never closed.
class File {
 public:
  File() = default;
  // "rb" or "wb". Throws Failure with the system's reason, after
  // "`doing`: " when that is given ("cannot open: Permission denied").
  static File Open(const std::string& path, const char* mode, std::string_view doing = {});
  // Creates `path` for writing and reading back, with the permission bits
  // `mode` less the umask (POSIX). An empty File when it cannot, `error`
  // the system's reason (EEXIST: the name is taken).
  static File CreateNew(const std::string& path, int mode, int& error);
  // Opens an existing file for writing without cutting it short.
  static File OpenInPlace(const std::string& path, std::string_view doing = {});
  static File Borrow(std::FILE* stream);

  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  // Closes without a word; Close() reports what was lost.
  ~File();

  std::FILE* get() const { return stream_; }
  explicit operator bool() const { return stream_ != nullptr; }
  // Flushes, and closes an owned stream. Throws Failure("write failed: ...").
  void Close();

 private:
  explicit File(std::FILE* stream, bool owned) : stream_(stream), owned_(owned) {}
  std::FILE* stream_ = nullptr;
  bool owned_ = false;  // false: standard input or output
};

// Writes all `size` bytes. Throws Failure("write failed: <the system's reason>").
void WriteBytes(std::FILE* out, const void* data, std::size_t size);
// A line of UTF-8 text for people to read: a Windows console is given it as
// UTF-16, so any name shows as it is; anywhere else it goes as UTF-8.
void WriteText(std::FILE* out, const std::string& text);

// Whether the stream is a terminal (on Windows a console: not NUL).
bool IsTerminal(std::FILE* stream);

// The system's text for an errno value.
std::string ErrnoText(int code);

enum class FileKind {
  Missing,
  Regular,
  Directory,
  Stream,  // a device, a pipe or an open file's alias: written in place, never replaced
};
FileKind KindOf(const std::string& path);

// Where output meant for `path` goes.
struct OutputTarget {
  std::string path;    // the file to create or replace, links followed
  std::string folder;  // its folder as the user or the last link named it ("": the current one)
  FileKind kind = FileKind::Missing;
  // What an existing file keeps (POSIX; -1 elsewhere): permission bits,
  // owner and group.
  int mode = -1;
  long long owner = -1, group = -1;
  int links = 1;  // the names an existing file has
};
// Throws Failure ("cannot create: ...") for a loop of links.
OutputTarget FindOutputTarget(const std::string& path);
// 0 when the process may write the existing file `path`, else the errno
// value that says why not (a read-only file or file system: EACCES, EROFS).
int WriteRefusal(const std::string& path);

// `path` up to and including its last separator: "" for a bare name.
std::string DirectoryPart(const std::string& path);
// The system's folder for temporary files, with its separator at the end.
std::string TemporaryFolder();
// Gives the open file the owner and group of `target` where the process may
// set them, then its permission bits (POSIX; nothing elsewhere).
void KeepOwnerAndMode(std::FILE* file, const OutputTarget& target);
// Moves `from` over `to` in one step. Throws Failure("cannot replace: ...").
void MoveOver(const std::string& from, const std::string& to);
// Removes a file, quietly.
void RemoveFile(const std::string& path);

// Writes all of `from` over the start of `to`, ends `to` there and waits
// until it is on the disk: a file rewritten in its place, not replaced.
// Room for it is claimed first where the system can, so that a full disk
// is found before anything is overwritten. Throws Failure("write failed: ...").
void OverwriteWith(std::FILE* to, std::FILE* from);
// The system calls it is made of.
std::int64_t FileLength(std::FILE* file);
void ClaimRoom(std::FILE* file, std::int64_t length);  // throws only when there is none
void EndAt(std::FILE* file, std::int64_t length);      // and waits for the disk

#ifdef _WIN32
std::wstring Utf16(std::string_view utf8);
std::string Utf8(std::wstring_view utf16);
// The system's text for a GetLastError() value.
std::string WindowsErrorText(unsigned long code);
#endif
