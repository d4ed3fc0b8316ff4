// Opens a file through the bounds-checked runtime call where there is one.
#pragma once

#include <cstdio>

inline std::FILE* OpenFile(const char* name, const char* mode) {
#if defined(_WIN32)
  std::FILE* file = nullptr;
  return fopen_s(&file, name, mode) == 0 ? file : nullptr;
#else
  return std::fopen(name, mode);
#endif
}
