// Texts the plug-in hands to window functions are in the ANSI code page.
#pragma once

#include <string>

std::string Utf8FromAnsi(const std::string& ansi);
