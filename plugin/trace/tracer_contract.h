// What the plug-in and the external tracer agree on: the program's name, its
// command line and the two files they exchange in the current directory.
#pragma once

inline constexpr const char kTracerExecutable[] = "quilvex.exe";
inline constexpr const char kTracerInputFile[] = "__tmp_quilvex_in__.bmp";
inline constexpr const char kTracerOutputFile[] = "__tmp_quilvex_out__.pgm";
inline constexpr const char kTracerCommandFormat[] =
    "quilvex --scale %4.2f --turdsize %d --alphamax %2.1f --opttolerance %2.1f "
    "__tmp_quilvex_in__.bmp -g -o __tmp_quilvex_out__.pgm";
inline constexpr unsigned kTracerWaitMilliseconds = 10000;
