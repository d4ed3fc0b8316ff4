// What is checked before a PNG, JPEG or GIF reaches the decoder: faults it
// would not survive, truncation it would not notice or would not name, and
// the size of what it would be asked to decode.
#pragma once

#include <cstddef>
#include <cstdint>

enum class StbFormat { Png, Jpeg, Gif };

struct StbHeader {
  StbFormat format = StbFormat::Png;
  // The picture's size, and the decoder's need for it; no limit when the
  // header could not be found.
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t decodedBytes = 0;  // what the decoder holds at once
  std::int64_t decoderLimit = 0;  // and the most it can
};

const char* FormatName(StbFormat format);

// Throws Failure for a truncated file ("truncated PNG") and for faults the
// decoder would not survive. A file the decoder will refuse for other
// reasons passes: the decoder then says why.
StbHeader CheckStbFile(StbFormat format, const std::uint8_t* data, std::size_t size);
