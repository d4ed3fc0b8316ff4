/*
 * Converts ANSI text to UTF-8 by way of UTF-16, measuring each buffer with a first call before
 * filling it.
 */
#include "ansi_text.h"

#include <windows.h>

std::string Utf8FromAnsi(const std::string& ansi) {
  if (ansi.empty()) return {};
  // Passing the length instead of -1 keeps a terminator out of the count.
  const int wide =
      MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
  if (wide <= 0) return {};
  std::wstring text(static_cast<size_t>(wide), L'\0');
  MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), text.data(), wide);
  const int bytes =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), wide, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string out(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), wide, out.data(), bytes, nullptr, nullptr);
  return out;
}
