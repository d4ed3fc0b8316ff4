// An empty program as the tracer is built (the C runtime, static libraries).
// With QUILVEX_IMPORT_SHELL32 it also imports SHELL32, for what one more
// system DLL costs to start.
#include "start_stamp.h"

#ifdef QUILVEX_IMPORT_SHELL32
#include <shellapi.h>
#endif

int main(int argc, char**) {
  WriteStartStamp();
#ifdef QUILVEX_IMPORT_SHELL32
  // Never taken, but the linker cannot know.
  if (argc < 0) {
    int count = 0;
    LocalFree(CommandLineToArgvW(GetCommandLineW(), &count));
  }
#else
  (void)argc;
#endif
  return 0;
}
