// The program as a whole: parse the command line, run, report.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "failure.h"

// The arguments in UTF-8, the program's name first: on Windows from the
// UTF-16 command line, so names outside the ANSI code page survive.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Prints a failure of any stage as one line on `err` and returns the exit
// status: 0 only when the output is complete, 2 for no INPUT at a terminal
// (the usage goes to `err`). Never throws.
int RunCommandLine(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err);

// "quilvex: WHAT: WHY", without the line end.
std::string FailureLine(const Failure& failure);
