// Any bytes given to the host as a picture: a picture or a refusal, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "image_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  HostImage image;
  std::string error;
  if (DecodeImage(bytes, &image, &error)) {
    if (image.pixels.size() != static_cast<size_t>(image.width) * image.height) __builtin_trap();
    EncodeImage(image, ImageKind::kBmp);
  } else if (error.empty()) {
    __builtin_trap();
  }
  return 0;
}
