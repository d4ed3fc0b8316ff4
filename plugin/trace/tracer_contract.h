// What the plug-in and the external tracer agree on: the program's name, its
// command line and the two files they exchange in the current directory.
#pragma once

#include <array>
#include <cstddef>

namespace tracer_contract {

// The texts end to end, as one terminated array, at compile time.
template <std::size_t... Sizes>
constexpr std::array<char, (Sizes + ...) - sizeof...(Sizes) + 1> Joined(
    const char (&... parts)[Sizes]) {
  std::array<char, (Sizes + ...) - sizeof...(Sizes) + 1> text{};
  std::size_t at = 0;
  for (const char* part : {static_cast<const char*>(parts)...}) {
    while (*part != '\0') text[at++] = *part++;
  }
  return text;
}

}  // namespace tracer_contract

inline constexpr const char kTracerExecutable[] = "quilvex.exe";
inline constexpr const char kTracerInputFile[] = "__tmp_quilvex_in__.bmp";
inline constexpr const char kTracerOutputFile[] = "__tmp_quilvex_out__.pgm";

inline constexpr auto kTracerCommandFormatText = tracer_contract::Joined(
    "quilvex --scale %4.2f --turdsize %d --alphamax %2.1f --opttolerance %2.1f ", kTracerInputFile,
    " -g -o ", kTracerOutputFile);
inline constexpr const char* kTracerCommandFormat = kTracerCommandFormatText.data();

inline constexpr unsigned kTracerWaitMilliseconds = 10000;
