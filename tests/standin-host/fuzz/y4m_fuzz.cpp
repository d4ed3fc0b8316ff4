// Any bytes given to the host as a stream: frames or a refusal, never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "y4m_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::tmpfile();
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::rewind(file);
  PeekableInput source{file, {}, 0};
  Y4mHeader header;
  std::string error;
  if (LooksLikeY4m(PeekBytes(&source, 10)) && ReadY4mHeader(&source, &header, &error)) {
    HostImage frame;
    while (ReadY4mFrame(&source, header, &frame, &error)) {
      EncodeY4mFrame(frame, header.subsampled);
    }
  }
  std::fclose(file);
  return 0;
}
