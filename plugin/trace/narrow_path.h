// Narrow paths, in the system's ANSI code page, walked a character at a
// time: in a double-byte code page the second byte of a character may be a
// backslash's (Shift_JIS 表 is 95 5C), and is then no separator.
#pragma once

#include <cstddef>
#include <string>

// The index just past the character that begins at `at` (below the size).
std::size_t NextCharacter(const std::string& text, std::size_t at);

// Whether the last character of `path` is a backslash or a slash.
bool EndsWithSeparator(const std::string& path);

// `directory`, a backslash unless it ends with a separator, and `name`.
std::string JoinPath(const std::string& directory, const char* name);
