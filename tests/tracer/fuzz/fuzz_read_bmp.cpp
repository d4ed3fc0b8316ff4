/*
 * Fuzzes the BMP reader by handing each input to FuzzReader.
 */
#include "fuzz_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return FuzzReader(data, size, ReadBmp);
}
