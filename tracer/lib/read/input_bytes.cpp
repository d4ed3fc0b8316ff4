/*
 * Serves bytes from a FILE or from memory through one window, buffer_[pos_] up to buffer_[end_],
 * with consumed_ counting what came before the buffer. For a file, Refill slides the unread bytes
 * to the front of storage_ and reads more behind them. For memory the window is the caller's own
 * array, which must outlive the object, and Refill returns false because file_ is null.
 */
#include "read/input_bytes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "file.h"

namespace {

constexpr std::size_t kBufferSize = 1 << 16;

// Counts from the current position rather than the start of the file, then seeks back there. Gives
// -1 when the stream cannot seek.
std::int64_t FileSize(std::FILE* file) {
#ifdef _WIN32
  const std::int64_t start = _ftelli64(file);
  if (start < 0 || _fseeki64(file, 0, SEEK_END) != 0) return -1;
  const std::int64_t end = _ftelli64(file);
  if (_fseeki64(file, start, SEEK_SET) != 0) return -1;
#else
  const std::int64_t start = ftello(file);
  if (start < 0 || fseeko(file, 0, SEEK_END) != 0) return -1;
  const std::int64_t end = ftello(file);
  if (fseeko(file, start, SEEK_SET) != 0) return -1;
#endif
  return end < start ? -1 : end - start;
}

}  // namespace

InputBytes InputBytes::FromFile(std::FILE* file) {
  InputBytes s;
  s.file_ = file;
  s.size_ = FileSize(file);
  // A failed seek may leave the error flag set, which FromFile would report as a read error at the
  // end of input.
  std::clearerr(file);
  s.storage_.resize(kBufferSize);
  s.buffer_ = s.storage_.data();
  return s;
}

InputBytes InputBytes::FromMemory(const std::uint8_t* data, std::size_t size) {
  InputBytes s;
  s.memory_ = data;
  s.buffer_ = data;
  s.end_ = size;
  s.size_ = static_cast<std::int64_t>(size);
  return s;
}

std::size_t InputBytes::FromFile(std::uint8_t* dst, std::size_t n) {
  const std::size_t got = std::fread(dst, 1, n, file_);
  if (got < n && std::ferror(file_)) throw Failure("read error: " + ErrnoText(errno));
  return got;
}

bool InputBytes::Refill() {
  if (!file_) return false;
  // Keep unread bytes (a Peek may straddle the refill).
  const std::size_t keep = end_ - pos_;
  // With pos_ 65530 and end_ 65536, 6 bytes move to the front and consumed_ grows by 65530, so
  // Position() stays the same.
  std::memmove(storage_.data(), storage_.data() + pos_, keep);
  consumed_ += pos_;
  pos_ = 0;
  end_ = keep + FromFile(storage_.data() + keep, storage_.size() - keep);
  return end_ > 0;
}

std::size_t InputBytes::Read(void* dst, std::size_t n) {
  auto* out = static_cast<std::uint8_t*>(dst);
  std::size_t done = std::min(n, end_ - pos_);
  if (done > 0) std::memcpy(out, buffer_ + pos_, done);
  pos_ += done;
  if (done == n || !file_) return done;
  // Large remainders go straight from the file into the caller's buffer.
  if (n - done >= storage_.size()) {
    // The buffer is used up here, so adding to consumed_ alone keeps Position() right.
    const std::size_t got = FromFile(out + done, n - done);
    consumed_ += got;
    return done + got;
  }
  while (done < n && Refill()) {
    const std::size_t take = std::min(n - done, end_ - pos_);
    std::memcpy(out + done, buffer_ + pos_, take);
    pos_ += take;
    done += take;
  }
  return done;
}

bool InputBytes::Skip(std::uint64_t n) {
  while (n > 0) {
    if (pos_ == end_ && !Refill()) return false;
    const std::size_t take = static_cast<std::size_t>(
        std::min<std::uint64_t>(n, static_cast<std::uint64_t>(end_ - pos_)));
    pos_ += take;
    n -= take;
  }
  return true;
}

std::size_t InputBytes::Peek(std::uint8_t* dst, std::size_t n) {
  n = std::min<std::size_t>(n, 16);
  if (end_ - pos_ < n && file_) {
    // Refill keeps the unread bytes; loop until enough or the end.
    std::size_t before;
    do {
      // Kept bytes make Refill return true even at the end of the file, so the loop watches for
      // growth instead.
      before = end_ - pos_;
      if (!Refill()) break;
    } while (end_ - pos_ < n && end_ - pos_ > before);
  }
  const std::size_t have = std::min(n, end_ - pos_);
  if (have > 0) std::memcpy(dst, buffer_ + pos_, have);
  return have;
}
