// YUV4MPEG2 streams of 8-bit samples, 4:2:0 (any siting) or 4:4:4.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host_image.h"
#include "peekable_input.h"

struct Y4mHeader {
  int width = 0;
  int height = 0;
  bool subsampled = true;              // 4:2:0; false for 4:4:4
  std::string colourTag = "C420jpeg";  // passed through to the output as it came
  std::vector<std::string> otherTags;  // frame rate, interlacing, aspect, extensions
};

bool LooksLikeY4m(const std::vector<std::uint8_t>& bytes);

bool ReadY4mHeader(PeekableInput* source, Y4mHeader* header, std::string* error);

// false with an empty error at the clean end of the stream.
bool ReadY4mFrame(PeekableInput* source, const Y4mHeader& header, HostImage* frame,
                  std::string* error);

// The header with the given size; everything else as the input's.
std::string FormatY4mHeader(const Y4mHeader& header, int width, int height);

// One frame of `image`'s size, converted to limited-range samples.
std::vector<std::uint8_t> EncodeY4mFrame(const HostImage& image, bool subsampled);
