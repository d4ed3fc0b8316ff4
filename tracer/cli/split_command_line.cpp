#include "cli/split_command_line.h"

#include <cstddef>

namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

std::size_t SkipBlanks(std::wstring_view line, std::size_t at) {
  while (at < line.size() && IsBlank(line[at])) ++at;
  return at;
}

// The program's name, with no escapes; `at` is left after it.
std::wstring ProgramName(std::wstring_view line, std::size_t& at) {
  std::wstring name;
  if (line[0] == L'"') {
    at = 1;
    while (at < line.size() && line[at] != L'"') name += line[at++];
    if (at < line.size()) ++at;  // the closing quote
  } else {
    at = 0;
    while (at < line.size() && !IsBlank(line[at])) name += line[at++];
  }
  return name;
}

}  // namespace

std::vector<std::wstring> SplitCommandLine(std::wstring_view line) {
  std::vector<std::wstring> arguments;
  if (line.empty()) return arguments;
  std::size_t at = 0;
  arguments.push_back(ProgramName(line, at));
  at = SkipBlanks(line, at);
  if (at == line.size()) return arguments;

  std::wstring argument;
  std::size_t backslashes = 0;  // in a row just before `at`, already in `argument`
  int quotes = 0;               // 1 within quotes; 2 and 3 only within a run of quotes
  while (at < line.size()) {
    const wchar_t c = line[at];
    if (IsBlank(c) && quotes == 0) {
      arguments.push_back(argument);
      argument.clear();
      backslashes = 0;
      at = SkipBlanks(line, at);
      if (at == line.size()) return arguments;
    } else if (c == L'\\') {
      argument += c;
      ++backslashes;
      ++at;
    } else if (c == L'"') {
      argument.resize(argument.size() - backslashes / 2);
      if (backslashes % 2 == 0) {
        ++quotes;
      } else {
        argument.back() = L'"';  // the odd backslash becomes the quote
      }
      backslashes = 0;
      for (++at; at < line.size() && line[at] == L'"'; ++at) {
        if (++quotes == 3) {
          argument += L'"';
          quotes = 0;
        }
      }
      if (quotes == 2) quotes = 0;
    } else {
      argument += c;
      backslashes = 0;
      ++at;
    }
  }
  arguments.push_back(argument);
  return arguments;
}
