// The few operating-system services the plug-in uses, as plain functions.
// The DLL links the Win32 implementation; native tests link a recording fake.
#pragma once

#include <string>

namespace platform {

using ProcessHandle = void*;  // null: no process

enum class WaitResult { kEnded, kTimedOut, kFailed };

inline constexpr unsigned kWaitForever = 0xFFFFFFFFu;
inline constexpr unsigned kMessageBoxOk = 0;

// Starts `application` with `commandLine` (which it may modify) hidden,
// inheriting nothing, at normal priority, tied to this process: it is ended
// when this process ends. Null when it cannot be started.
ProcessHandle StartHiddenProcess(const char* application, char* commandLine);
WaitResult WaitForProcessEnd(ProcessHandle process, unsigned milliseconds);
bool EndProcess(ProcessHandle process);
bool ProcessExitCode(ProcessHandle process, unsigned* exitCode);
void CloseProcess(ProcessHandle process);

// Milliseconds since the system started, wrapping at 2^32.
unsigned TickCount();
void Pause(unsigned milliseconds);

// A file opened for this process alone: no other can open it until it is
// closed, or until this process ends.
using ExclusiveFile = void*;  // null: none
enum class ExclusiveOpen { kOpened, kInUse, kFailed };
// Opens `path`, creating it when missing. kInUse when another holder has it
// open; kFailed for any other reason.
ExclusiveOpen OpenExclusive(const char* path, ExclusiveFile* file);
void CloseExclusive(ExclusiveFile file);

void SetWindowTitle(void* window, const char* text);
int ShowMessageBox(void* owner, const char* text, const char* caption, unsigned type);

// The full path of `module` (null: the host program), at most size - 1
// characters and always terminated. Empty when the ANSI code page cannot
// write it: its narrow form would name some other file, or none.
void ModuleFileName(void* module, char* buffer, unsigned size);
// Cuts the trailing file name and its backslash; a root keeps its backslash.
// Walks the path as the ANSI code page's characters.
void RemoveFileSpec(char* path);

// Whether `byte` begins a two-byte character of the system's ANSI code page.
// The second byte of such a character may be any byte from 0x40 up, a
// backslash's (0x5C) among them.
bool IsLeadByte(char byte);

const char* EnvironmentValue(const char* name);  // null when unset
int PutEnvironment(const char* assignment);      // "NAME=value"

bool FileExists(const char* path);  // a file, not a directory
std::string SystemDirectory();      // empty when unknown
std::string WindowsDirectory();     // empty when unknown

}  // namespace platform
