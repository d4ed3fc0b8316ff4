// The command-line front.
#include <cstdio>

#include "cli/command_line.h"

int main(int argc, char** argv) { return RunCommandLine(argc, argv, stdout, stderr); }
