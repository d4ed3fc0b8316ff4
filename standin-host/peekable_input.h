// Reads a file or standard input once, front to back, after a peek at its
// first bytes to tell what it holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct PeekableInput {
  std::FILE* file = nullptr;
  std::vector<std::uint8_t> peeked;  // read ahead, handed out first
  std::size_t peekedAt = 0;
};

// Reads up to `count` bytes ahead without consuming them.
const std::vector<std::uint8_t>& PeekBytes(PeekableInput* source, std::size_t count);

// Bytes actually read; fewer than asked only at the end or on an error.
std::size_t ReadBytes(PeekableInput* source, std::uint8_t* buffer, std::size_t count);

// Everything left, failing once more than `limit` bytes remain.
bool ReadAllBytes(PeekableInput* source, std::size_t limit, std::vector<std::uint8_t>* bytes);

// One line without its line feed; false at the end, or when it runs past
// `limit` bytes.
bool ReadLine(PeekableInput* source, std::size_t limit, std::string* line);
