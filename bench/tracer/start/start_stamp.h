// The moment a program reaches its entry, for the start-up bench: the
// performance counter, which every process of one machine (and of one Wine
// server) reads alike, written as 8 bytes to the file that
// QUILVEX_START_STAMP names. Calls KERNEL32 alone, so a program without the
// C runtime can take it.
#pragma once

#include <windows.h>

inline void WriteStartStamp() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  char path[MAX_PATH];
  const DWORD length = GetEnvironmentVariableA("QUILVEX_START_STAMP", path, sizeof path);
  if (length == 0 || length >= sizeof path) return;
  const HANDLE file =
      CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, &now, sizeof now, &written, nullptr);
  CloseHandle(file);
}
