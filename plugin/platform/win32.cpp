// The Win32 side of the platform functions, linked into quilvex.auf.
#include <shlwapi.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "platform/platform.h"

namespace platform {

namespace {

// The job every started process runs in, for the life of the module. Its
// handle is held by this process alone, so however the host ends (closed,
// crashed or killed) the system closes it and ends every process still in
// the job. Null when no such job can be had.
class ChildJob {
 public:
  ChildJob() : handle_(CreateJobObjectA(nullptr, nullptr)) {
    if (handle_ == nullptr) return;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits;
    std::memset(&limits, 0, sizeof limits);
    // A fault in a child ends it without the error-reporting dialog, too.
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    if (!SetInformationJobObject(handle_, JobObjectExtendedLimitInformation, &limits,
                                 sizeof limits)) {
      CloseHandle(handle_);
      handle_ = nullptr;
    }
  }
  ~ChildJob() {
    if (handle_ != nullptr) CloseHandle(handle_);
  }
  ChildJob(const ChildJob&) = delete;
  ChildJob& operator=(const ChildJob&) = delete;

  HANDLE Handle() const { return handle_; }

 private:
  HANDLE handle_;
};

HANDLE TheChildJob() {
  static const ChildJob job;
  return job.Handle();
}

// Puts the suspended process in the job before it runs a single instruction,
// so that nothing it starts escapes either, then lets it run. A host already
// in a job that admits no job inside it (Windows before 8) keeps its child
// outside: it still runs, only it no longer ends with the host.
bool RunInJob(HANDLE job, const PROCESS_INFORMATION& process) {
  AssignProcessToJobObject(job, process.hProcess);
  return ResumeThread(process.hThread) != static_cast<DWORD>(-1);
}

}  // namespace

ProcessHandle StartHiddenProcess(const char* application, char* commandLine) {
  STARTUPINFOA startup;
  std::memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION process;
  std::memset(&process, 0, sizeof process);
  const HANDLE job = TheChildJob();
  const DWORD flags = NORMAL_PRIORITY_CLASS | (job != nullptr ? CREATE_SUSPENDED : 0);
  if (!CreateProcessA(application, commandLine, nullptr, nullptr, FALSE, flags, nullptr, nullptr,
                      &startup, &process)) {
    return nullptr;
  }
  if (job != nullptr && !RunInJob(job, process)) {
    TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return nullptr;
  }
  CloseHandle(process.hThread);
  return process.hProcess;
}

WaitResult WaitForProcessEnd(ProcessHandle process, unsigned milliseconds) {
  // kWaitForever has the same value as the Win32 INFINITE, so it can be passed straight through.
  switch (WaitForSingleObject(static_cast<HANDLE>(process), milliseconds)) {
    case WAIT_OBJECT_0:
      return WaitResult::kEnded;
    case WAIT_TIMEOUT:
      return WaitResult::kTimedOut;
    default:
      return WaitResult::kFailed;
  }
}

bool EndProcess(ProcessHandle process) {
  // The 1 becomes the process's exit code. The call only starts the ending, so a caller who needs
  // the process gone must still wait for it.
  return TerminateProcess(static_cast<HANDLE>(process), 1) != 0;
}

bool ProcessExitCode(ProcessHandle process, unsigned* exitCode) {
  DWORD code = 0;
  // A process that is still running also succeeds here, with the code STILL_ACTIVE (259), so the
  // answer means something only after the wait has reported the end.
  if (!GetExitCodeProcess(static_cast<HANDLE>(process), &code)) return false;
  *exitCode = code;
  return true;
}

void CloseProcess(ProcessHandle process) { CloseHandle(static_cast<HANDLE>(process)); }

unsigned TickCount() { return GetTickCount(); }

void Pause(unsigned milliseconds) { Sleep(milliseconds); }

ExclusiveOpen OpenExclusive(const char* path, ExclusiveFile* file) {
  // Read access is enough for the sharing check; none shared.
  const HANDLE handle =
      CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  // CreateFileA reports failure with this value and not with null.
  if (handle != INVALID_HANDLE_VALUE) {
    *file = handle;
    return ExclusiveOpen::kOpened;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION ? ExclusiveOpen::kInUse : ExclusiveOpen::kFailed;
}

void CloseExclusive(ExclusiveFile file) { CloseHandle(static_cast<HANDLE>(file)); }

void SetWindowTitle(void* window, const char* text) {
  SetWindowTextA(static_cast<HWND>(window), text);
}

int ShowMessageBox(void* owner, const char* text, const char* caption, unsigned type) {
  return MessageBoxA(static_cast<HWND>(owner), text, caption, type);
}

namespace {

constexpr DWORD kWideNameSize = 4096;

// Whether `name`, the narrow file name of `module`, names the module. A
// character outside the ANSI code page comes out as "?", or as a look-alike
// that names another folder (ü as u in code page 932).
bool NamesTheModule(HMODULE module, const char* name, DWORD length) {
  wchar_t actual[kWideNameSize];
  const DWORD actualLength = GetModuleFileNameW(module, actual, kWideNameSize);
  if (actualLength == 0 || actualLength >= kWideNameSize) return true;  // nothing to hold it to
  wchar_t given[kWideNameSize];
  const int givenLength =
      MultiByteToWideChar(CP_ACP, 0, name, static_cast<int>(length), given, kWideNameSize);
  return givenLength == static_cast<int>(actualLength) &&
         std::wmemcmp(given, actual, actualLength) == 0;
}

}  // namespace

void ModuleFileName(void* module, char* buffer, unsigned size) {
  if (size == 0) return;
  const DWORD length = GetModuleFileNameA(static_cast<HMODULE>(module), buffer, size);
  // Older systems leave a cut path unterminated.
  buffer[length < size ? length : size - 1] = '\0';
  if (length < size && !NamesTheModule(static_cast<HMODULE>(module), buffer, length)) {
    buffer[0] = '\0';
  }
}

void RemoveFileSpec(char* path) { PathRemoveFileSpecA(path); }

bool IsLeadByte(char byte) { return IsDBCSLeadByte(static_cast<BYTE>(byte)) != 0; }

const char* EnvironmentValue(const char* name) { return std::getenv(name); }

int PutEnvironment(const char* assignment) { return _putenv(assignment); }

bool FileExists(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

namespace {

template <typename Query>
std::string DirectoryFrom(Query query) {
  char buffer[MAX_PATH + 1] = {};
  const UINT length = query(buffer, sizeof buffer);
  // When the buffer is too small these queries answer the size they need instead of a length, so
  // such a result must not be used to read the buffer.
  if (length == 0 || length >= sizeof buffer) return std::string();
  return std::string(buffer, length);
}

}  // namespace

std::string SystemDirectory() { return DirectoryFrom(GetSystemDirectoryA); }

std::string WindowsDirectory() { return DirectoryFrom(GetWindowsDirectoryA); }

}  // namespace platform
