// The built tracer under Windows (or Wine) when it faults: a thread started
// in it at an address that holds no code ends the whole process at once,
// with the fault's code, instead of a dialog or a debugger holding it.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>

namespace {

// The build names it by its Unix path; Wine shows the Unix root as drive Z.
std::string Tracer() {
  std::string path = QUILVEX_CLI_PATH;
  if (!path.empty() && path[0] == '/') {
    for (char& c : path) {
      if (c == '/') c = '\\';
    }
    path.insert(0, "Z:");
  }
  return path;
}

// The tracer, reading its picture from a pipe that this test keeps open.
struct WaitingTracer {
  PROCESS_INFORMATION process{};
  HANDLE pipeRead = nullptr;
  HANDLE pipeWrite = nullptr;
  HANDLE nothing = INVALID_HANDLE_VALUE;

  bool Start() {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    if (!CreatePipe(&pipeRead, &pipeWrite, &inherited, 0)) return false;
    SetHandleInformation(pipeWrite, HANDLE_FLAG_INHERIT, 0);
    nothing = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                          OPEN_EXISTING, 0, nullptr);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = pipeRead;
    startup.hStdOutput = nothing;
    startup.hStdError = nothing;
    std::string commandLine = "quilvex -g -o fault_exit_check.pgm";
    return CreateProcessA(Tracer().c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                          CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process) != 0;
  }

  // Once it has taken the first bytes of its picture, its main function runs.
  // Starting may take long on a loaded machine; only the end is tested.
  bool Reading() {
    DWORD written = 0;
    if (!WriteFile(pipeWrite, "BM", 2, &written, nullptr) || written != 2) return false;
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < 60000) {
      DWORD waiting = 0;
      if (!PeekNamedPipe(pipeRead, nullptr, 0, nullptr, &waiting, nullptr)) return false;
      if (waiting == 0) return true;
      Sleep(10);
    }
    return false;
  }

  ~WaitingTracer() {
    if (process.hProcess != nullptr) {
      TerminateProcess(process.hProcess, 1);
      CloseHandle(process.hProcess);
      CloseHandle(process.hThread);
    }
    for (HANDLE handle : {pipeRead, pipeWrite, nothing}) {
      if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
  }
};

TEST(FaultExitCheck, AFaultEndsTheTracerAtOnceWithTheFaultsCode) {
  WaitingTracer tracer;
  ASSERT_TRUE(tracer.Start()) << Tracer();
  ASSERT_TRUE(tracer.Reading());
  const auto nowhere = reinterpret_cast<LPTHREAD_START_ROUTINE>(std::uintptr_t{16});
  const HANDLE thread =
      CreateRemoteThread(tracer.process.hProcess, nullptr, 0, nowhere, nullptr, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  CloseHandle(thread);
  // Held by a debugger or a dialog, it would not end by itself at all.
  ASSERT_EQ(WaitForSingleObject(tracer.process.hProcess, 30000), WAIT_OBJECT_0);
  DWORD status = 0;
  ASSERT_TRUE(GetExitCodeProcess(tracer.process.hProcess, &status));
  EXPECT_EQ(status, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
}

}  // namespace
