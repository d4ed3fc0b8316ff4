// The tracer with a stamp at the top of its main: the same libraries, the
// same allocator and so the same imports and static set-up as quilvex.exe.
#include <cstdio>

#include "cli/command_line.h"
#include "start_stamp.h"

int main(int argc, char** argv) {
  WriteStartStamp();
  return RunCommandLine(CommandLineArguments(argc, argv), stdout, stderr);
}
