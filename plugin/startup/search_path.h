// Start-up work of the module, and where the tracer is looked for.
#pragma once

#include <string>

inline constexpr unsigned long kProcessAttach = 1;

// The module's load notification: on process attach appends the module's
// directory to PATH ("PATH=" value ";" directory, or the directory alone
// when there is no PATH at all). Answers 1 to every notification.
int ExtendSearchPath(void* module, unsigned long notification, void* reserved) noexcept;

// Looks for the tracer where Windows looks for a program named without a
// path, except in the current directory: the host program's directory, the
// system directory, the 16-bit system directory, the Windows directory, then
// each fully qualified PATH entry. Answers the full path, or the empty text
// when there is none. May throw std::bad_alloc.
std::string FindTracer();
