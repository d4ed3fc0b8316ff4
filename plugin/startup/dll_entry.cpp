// Binds the module's load notification to the Windows loader.
#ifdef _WIN32
#include <windows.h>

#include "startup/search_path.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD notification, LPVOID reserved) {
  return ExtendSearchPath(module, notification, reserved);
}
#endif
