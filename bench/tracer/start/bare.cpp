// A program of KERNEL32 alone, without the C runtime: what any Windows
// program costs to start.
#include "start_stamp.h"

extern "C" void __stdcall BareStart() {
  WriteStartStamp();
  ExitProcess(0);
}
