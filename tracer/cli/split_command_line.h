// A Windows command line split into its arguments by the rules that
// CommandLineToArgvW follows, without SHELL32, whose loading alone costs a
// process tens of milliseconds under Wine. Portable, so it is tested
// everywhere.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The program's name first: up to the next quote when the line starts with
// one, else up to the first space or tab, backslashes taken as they are.
// Then arguments between spaces and tabs. 2n backslashes before a quote are
// n backslashes, and the quote opens or closes quoting; 2n + 1 are n and a
// literal quote; other backslashes are themselves. Within quotes, two
// quotes in a row are a literal quote, and the quoting ends with them. An
// empty line gives no arguments.
std::vector<std::wstring> SplitCommandLine(std::wstring_view line);
