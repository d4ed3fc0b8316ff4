#include "cli/fault_exit.h"

#ifdef _WIN32

#include <windows.h>

namespace {

// Runs before Windows' own handling, which would open the error-reporting
// dialog or start the registered debugger (winedbg under Wine). Ending the
// process here, rather than returning, also skips the orderly exit, which a
// crashed process could hang in (on a lock the faulting thread held).
LONG WINAPI EndProcessHere(EXCEPTION_POINTERS* fault) {
  const DWORD code = fault->ExceptionRecord->ExceptionCode;
  TerminateProcess(GetCurrentProcess(), code != 0 ? code : 1);
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void EndProcessOnFault() noexcept {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(EndProcessHere);
}

#else

void EndProcessOnFault() noexcept {}

#endif
