// Sequential bytes from a file, standard input or memory, read through one
// buffer so the readers can threshold large pictures chunk by chunk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "failure.h"

class InputBytes {
 public:
  // Does not take ownership. The size is known when the file is seekable.
  static InputBytes FromFile(std::FILE* file);
  static InputBytes FromMemory(const std::uint8_t* data, std::size_t size);

  // Fewer than n bytes only at the end of the input. Reading throws Failure
  // ("read error: ...") when the system cannot read on.
  std::size_t Read(void* dst, std::size_t n);
  // False when the input ends first.
  bool Skip(std::uint64_t n);
  // The next byte, or -1 at the end.
  int Get() {
    if (pos_ < end_) return buffer_[pos_++];
    return Refill() ? buffer_[pos_++] : -1;
  }
  // Copies up to n (at most 16) bytes ahead without consuming them.
  std::size_t Peek(std::uint8_t* dst, std::size_t n);

  std::uint64_t Position() const { return consumed_ + pos_; }
  // Bytes left, or -1 when unknown (a pipe).
  std::int64_t Remaining() const {
    return size_ < 0 ? -1 : size_ - static_cast<std::int64_t>(Position());
  }

 private:
  bool Refill();
  std::size_t FromFile(std::uint8_t* dst, std::size_t n);

  std::FILE* file_ = nullptr;
  const std::uint8_t* memory_ = nullptr;
  std::vector<std::uint8_t> storage_;
  const std::uint8_t* buffer_ = nullptr;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::uint64_t consumed_ = 0;  // bytes before buffer_[0]
  std::int64_t size_ = -1;
};
