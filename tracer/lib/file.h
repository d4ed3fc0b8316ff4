// Open files and the few file-system questions the tracer asks, behind one
// seam for POSIX and Windows. Names are UTF-8; Windows gets them as UTF-16.
#pragma once

#include <cstddef>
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
  // Creates `path` for writing; an empty File when the name is taken.
  static File CreateNew(const std::string& path, std::string_view doing = {});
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
  std::string path;  // the file to create or replace, links followed
  FileKind kind = FileKind::Missing;
  int mode = -1;  // the permission bits an existing file keeps (POSIX), or -1
};
// Throws Failure ("cannot create: ...") for a loop of links.
OutputTarget FindOutputTarget(const std::string& path);

// `path` up to and including its last separator: "" for a bare name.
std::string DirectoryPart(const std::string& path);
// Gives the open file these permission bits (POSIX; nothing elsewhere).
void SetMode(std::FILE* file, int mode);
// Moves `from` over `to` in one step. Throws Failure("cannot replace: ...").
void MoveOver(const std::string& from, const std::string& to);
// Removes a file, quietly.
void RemoveFile(const std::string& path);

#ifdef _WIN32
std::wstring Utf16(std::string_view utf8);
std::string Utf8(std::wstring_view utf16);
// The system's text for a GetLastError() value.
std::string WindowsErrorText(unsigned long code);
#endif
