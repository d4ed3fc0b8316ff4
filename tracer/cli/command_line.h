// The program as a whole: parse the command line, run, report.
#pragma once

#include <cstdio>
#include <string>

#include "failure.h"

// Prints a failure of any stage as one line on `err` and returns the exit
// status: 0 only when the output is complete. Never throws.
int RunCommandLine(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

// "quilvex: WHAT: WHY", without the line end.
std::string FailureLine(const Failure& failure);
