// The command-line front.
#include <cstdio>

#include "cli/command_line.h"
#include "cli/fault_exit.h"

int main(int argc, char** argv) {
  // Comes first, so that a fault while reading the arguments is covered too.
  EndProcessOnFault();
  return RunCommandLine(CommandLineArguments(argc, argv), stdout, stderr);
}
