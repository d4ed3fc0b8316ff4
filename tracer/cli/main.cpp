// The command-line front.
#include <cstdio>

#include "cli/command_line.h"

// What RunCommandLine returns becomes the exit status of the process.
int main(int argc, char** argv) {
  return RunCommandLine(CommandLineArguments(argc, argv), stdout, stderr);
}
