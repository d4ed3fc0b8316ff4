// Where the tracer is looked for.
#pragma once

#include <string>

// Looks for the tracer where Windows looks for a program named without a
// path, except in the current directory: the host program's directory, the
// system directory, the 16-bit system directory, the Windows directory, then
// each fully qualified PATH entry. Answers the full path, or the empty text
// when there is none. May throw std::bad_alloc.
std::string FindTracer();
