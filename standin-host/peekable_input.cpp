/*
 * Hands out bytes from a look-ahead buffer first and from the file after that, so input that
 * cannot be rewound can still be examined. The unread part of the buffer starts at peekedAt.
 * ReadAllBytes and ReadLine go through ReadBytes and so get the peeked bytes too.
 */
#include "peekable_input.h"

#include <algorithm>
#include <cstring>

const std::vector<std::uint8_t>& PeekBytes(PeekableInput* source, std::size_t count) {
  const std::size_t have = source->peeked.size() - source->peekedAt;
  if (have < count) {
    const std::size_t old = source->peeked.size();
    // Grown first, then cut to what arrived: with 2 bytes held, 10 wanted and 5 left in the file,
    // the size ends at 7.
    source->peeked.resize(old + (count - have));
    const std::size_t got = std::fread(source->peeked.data() + old, 1, count - have, source->file);
    source->peeked.resize(old + got);
  }
  return source->peeked;
}

std::size_t ReadBytes(PeekableInput* source, std::uint8_t* buffer, std::size_t count) {
  std::size_t done = 0;
  if (source->peekedAt < source->peeked.size()) {
    done = std::min(count, source->peeked.size() - source->peekedAt);
    std::memcpy(buffer, source->peeked.data() + source->peekedAt, done);
    source->peekedAt += done;
    if (source->peekedAt == source->peeked.size()) {
      source->peeked.clear();
      source->peekedAt = 0;
    }
  }
  while (done < count) {
    const std::size_t got = std::fread(buffer + done, 1, count - done, source->file);
    if (got == 0) break;
    done += got;
  }
  return done;
}

bool ReadAllBytes(PeekableInput* source, std::size_t limit, std::vector<std::uint8_t>* bytes) {
  bytes->clear();
  std::uint8_t chunk[65536];
  for (;;) {
    const std::size_t got = ReadBytes(source, chunk, sizeof chunk);
    if (got == 0) return true;
    // Tested before appending, so bytes never outgrows limit, and exactly limit bytes still pass.
    if (bytes->size() + got > limit) return false;
    bytes->insert(bytes->end(), chunk, chunk + got);
  }
}

bool ReadLine(PeekableInput* source, std::size_t limit, std::string* line) {
  line->clear();
  std::uint8_t c = 0;
  while (ReadBytes(source, &c, 1) == 1) {
    if (c == '\n') return true;
    // The line feed is tested first, so a line of exactly limit bytes passes.
    if (line->size() >= limit) return false;
    line->push_back(static_cast<char>(c));
  }
  return false;
}
