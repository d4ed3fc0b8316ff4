// The parts of the file seam that are the same everywhere; the system calls
// are in file_posix.cpp and file_win32.cpp.
#include "file.h"

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "failure.h"

std::string ErrnoText(int code) { return code ? std::strerror(code) : "I/O error"; }

// The source is left with no stream, so only one File ever closes it.
File::File(File&& other) noexcept
    : stream_(std::exchange(other.stream_, nullptr)), owned_(other.owned_) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    // `old` takes the present stream and closes it, if owned, at the end of this block.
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
  // Let go before anything can fail, so the destructor will not close it again and a second Close
  // does nothing.
  std::FILE* stream = std::exchange(stream_, nullptr);
  if (!stream) return;
  int code = 0;
  if (std::fflush(stream) != 0 || std::ferror(stream)) code = errno ? errno : EIO;
  // Closes even after a failed flush, but the first error is the one reported.
  if (owned_ && std::fclose(stream) != 0 && code == 0) code = errno ? errno : EIO;
  if (code) throw Failure("write failed: " + ErrnoText(code));
}

std::string DirectoryPart(const std::string& path) {
#ifdef _WIN32
  const char* separators = "/\\:";
#else
  const char* separators = "/";
#endif
  // The separator stays: "out/a.svg" gives "out/", and "a.svg" gives "".
  const std::size_t end = path.find_last_of(separators);
  return end == std::string::npos ? std::string() : path.substr(0, end + 1);
}

void OverwriteWith(std::FILE* to, std::FILE* from) {
  if (std::fflush(from) != 0 || std::ferror(from))
    throw Failure("write failed: " + ErrnoText(errno));
  const std::int64_t length = FileLength(from);
  // Room is claimed before any byte is copied.
  ClaimRoom(to, length);
  std::rewind(from);
  std::vector<char> buffer(std::size_t{1} << 20);
  std::int64_t copied = 0;
  for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), from)) > 0; copied += n)
    WriteBytes(to, buffer.data(), n);
  // A copy of another length than was measured fails too, as EIO when the stream reports no error.
  if (std::ferror(from) || copied != length)
    throw Failure("write failed: " + ErrnoText(std::ferror(from) ? errno : EIO));
  EndAt(to, length);
}
