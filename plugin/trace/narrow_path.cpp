/*
 * Joins paths by scanning from the front, since a byte alone cannot show whether it ends a
 * double-byte character.
 */
#include "trace/narrow_path.h"

#include "platform/platform.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

std::size_t NextCharacter(const std::string& text, std::size_t at) {
  // A lead byte cut off at the end counts as one, so the result never passes the size.
  return platform::IsLeadByte(text[at]) && at + 1 < text.size() ? at + 2 : at + 1;
}

bool EndsWithSeparator(const std::string& path) {
  // Stays npos for an empty path, which thus has no separator.
  std::size_t last = std::string::npos;
  for (std::size_t at = 0; at < path.size(); at = NextCharacter(path, at)) last = at;
  return last != std::string::npos && IsSeparator(path[last]);
}

std::string JoinPath(const std::string& directory, const char* name) {
  std::string joined = directory;
  if (!EndsWithSeparator(joined)) joined += '\\';
  joined += name;
  return joined;
}
