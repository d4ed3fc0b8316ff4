// Open files and the few file-system questions the tracer asks, behind one
// seam for POSIX and Windows. Names are as given on the command line.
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

// The system's text for an errno value.
std::string ErrnoText(int code);
#ifdef _WIN32
// The system's text for a GetLastError() value.
std::string WindowsErrorText(unsigned long code);
#endif

enum class FileKind {
  Missing,
  Regular,
  Directory,
  Stream,  // a device or a pipe: written in place, never replaced
};
FileKind KindOf(const std::string& path);
