#include "platform/fake.h"

#include <cstring>

namespace platform {

namespace {

// Built on first use, so it is ready even for a call made during static set-up.
FakePlatform& State() {
  static FakePlatform state;
  return state;
}

// Any non-null value serves as the handle of the one fake process.
int gProcessToken;
// And this one as the one exclusive file.
int gExclusiveToken;

// A count and not a flag, because calls nest: an onStart that calls another fake function takes it
// to 2 and back to 1, still nonzero. It lies outside FakePlatform, so a reset does not disturb it.
int gRecordingDepth = 0;

// Lowers the depth in its destructor, so it is also right after an early return or an exception
// such as a failed allocation.
struct Recording {
  Recording() { ++gRecordingDepth; }
  ~Recording() { --gRecordingDepth; }
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;
};

}  // namespace

FakePlatform& Fake() { return State(); }

// Assigns over the one object, so references from Fake() stay valid while scripts and records go.
void ResetFake() {
  const Recording recording;
  State() = FakePlatform();
}

int FakeRecordingDepth() { return gRecordingDepth; }

int FakeIsSaving(void* edit) {
  const Recording recording;
  State().calls.push_back("IsSaving");
  State().savingQueries.push_back(edit);
  return State().saving;
}

ProcessHandle StartHiddenProcess(const char* application, char* commandLine) {
  const Recording recording;
  FakePlatform& fake = State();
  fake.calls.push_back("StartHiddenProcess");
  // A null argument is recorded as "", since a std::string cannot be made from null.
  const FakeStart start{application ? application : "", commandLine ? commandLine : ""};
  fake.starts.push_back(start);
  if (!fake.startSucceeds) return nullptr;
  ++fake.openProcesses;
  // Runs after the process is counted as open and before the caller gets its handle, so any output
  // it writes is there by the first wait.
  if (fake.onStart) fake.onStart(start);
  return &gProcessToken;
}

WaitResult WaitForProcessEnd(ProcessHandle, unsigned milliseconds) {
  const Recording recording;
  FakePlatform& fake = State();
  fake.calls.push_back("WaitForProcessEnd");
  // Taken before the push, so the first wait reads result 0. With one scripted result, the second
  // wait has index 1 and answers kEnded.
  const std::size_t index = fake.waitTimeouts.size();
  fake.waitTimeouts.push_back(milliseconds);
  return index < fake.waitResults.size() ? fake.waitResults[index] : WaitResult::kEnded;
}

bool EndProcess(ProcessHandle) {
  const Recording recording;
  State().calls.push_back("EndProcess");
  return State().endSucceeds;
}

bool ProcessExitCode(ProcessHandle, unsigned* exitCode) {
  const Recording recording;
  State().calls.push_back("ProcessExitCode");
  if (!State().exitCodeKnown) return false;
  *exitCode = State().exitCode;
  return true;
}

void CloseProcess(ProcessHandle) {
  const Recording recording;
  State().calls.push_back("CloseProcess");
  // Goes below zero when a process is closed twice, which a test can see.
  --State().openProcesses;
}

unsigned TickCount() {
  const Recording recording;
  FakePlatform& fake = State();
  fake.calls.push_back("TickCount");
  // With ticks 5 and 9 the readings are 5, 9, 9 and so on; with none scripted, lastTick is
  // answered as it stands.
  if (!fake.ticks.empty()) {
    fake.lastTick = fake.ticks.front();
    fake.ticks.pop_front();
  }
  return fake.lastTick;
}

void Pause(unsigned milliseconds) {
  const Recording recording;
  State().calls.push_back("Pause");
  State().pauses.push_back(milliseconds);
}

ExclusiveOpen OpenExclusive(const char* path, ExclusiveFile* file) {
  const Recording recording;
  FakePlatform& fake = State();
  fake.calls.push_back("OpenExclusive");
  fake.exclusiveOpens.push_back(path);
  ExclusiveOpen answer = fake.exclusiveOtherwise;
  if (!fake.exclusiveAnswers.empty()) {
    answer = fake.exclusiveAnswers.front();
    fake.exclusiveAnswers.pop_front();
  }
  // Only a successful open is counted and sets the handle; on other answers *file is left as it
  // was.
  if (answer == ExclusiveOpen::kOpened) {
    ++fake.openExclusiveFiles;
    *file = &gExclusiveToken;
  }
  return answer;
}

void CloseExclusive(ExclusiveFile) {
  const Recording recording;
  State().calls.push_back("CloseExclusive");
  --State().openExclusiveFiles;
}

void SetWindowTitle(void* window, const char* text) {
  const Recording recording;
  State().calls.push_back("SetWindowTitle");
  State().titles.push_back({window, text});
}

int ShowMessageBox(void* owner, const char* text, const char* caption, unsigned type) {
  const Recording recording;
  State().calls.push_back("ShowMessageBox");
  State().messageBoxes.push_back({owner, text, caption, type});
  return 1;  // IDOK
}

void ModuleFileName(void* module, char* buffer, unsigned size) {
  const Recording recording;
  State().calls.push_back("ModuleFileName");
  State().moduleQueries.push_back(module);
  State().moduleQuerySizes.push_back(size);
  // Must come before the length is worked out: size is unsigned, and 0 - 1 would wrap to a huge
  // value.
  if (size == 0) return;
  const auto found = State().moduleFiles.find(module);
  const std::string path = found == State().moduleFiles.end() ? std::string() : found->second;
  // Leaves room for the terminator: a size of 5 keeps 4 characters. A module not listed gives an
  // empty text.
  const std::size_t length = path.size() < size - 1 ? path.size() : size - 1;
  std::memcpy(buffer, path.data(), length);
  buffer[length] = '\0';
}

std::bitset<256> ShiftJisLeadBytes() {
  std::bitset<256> lead;
  for (int byte = 0x81; byte <= 0x9F; ++byte) lead.set(byte);
  for (int byte = 0xE0; byte <= 0xFC; ++byte) lead.set(byte);
  return lead;
}

// The cast matters where char is signed: 0x83 would otherwise become a negative number and so an
// index out of range.
bool IsLeadByte(char byte) { return State().leadBytes.test(static_cast<unsigned char>(byte)); }

namespace {

// In Shift_JIS a second byte may be 0x5C, the backslash; stepping over both bytes keeps it from
// being taken for a separator. A lead byte right before the terminator counts as one, so the step
// never passes the end.
char* NextCharacter(char* at) { return IsLeadByte(*at) && at[1] != '\0' ? at + 2 : at + 1; }

}  // namespace

// The shell's rule, a character at a time: "C:\a\b" -> "C:\a",
// "C:\b" -> "C:\", "\b" -> "\", "\\server\share\b" -> "\\server\share",
// "b" -> "".
void RemoveFileSpec(char* path) {
  const Recording recording;
  State().calls.push_back("RemoveFileSpec");
  char* at = path;
  // Up to two leading backslashes are stepped over and cut starts behind them, so "\b" keeps its
  // "\". In "\\server\share\b" cut moves from 2 to 8 and then to 14, the last separator.
  for (int i = 0; i < 2 && *at == '\\'; ++i) ++at;
  char* cut = at;
  while (*at != '\0') {
    if (*at == '\\') {
      cut = at;
    } else if (*at == ':') {
      // For "C:\b" cut goes to 2, then past the backslash to 3, leaving "C:\"; "C:b" leaves "C:".
      cut = at + 1;
      if (*cut == '\\') ++cut;  // a drive's root keeps its backslash
      at = cut;
      continue;
    }
    at = NextCharacter(at);
  }
  *cut = '\0';
}

const char* EnvironmentValue(const char* name) {
  const Recording recording;
  State().calls.push_back("EnvironmentValue");
  const auto found = State().environment.find(name);
  // The pointer leads into the stored string and holds only until that variable is put again or
  // the state is reset.
  return found == State().environment.end() ? nullptr : found->second.c_str();
}

int PutEnvironment(const char* assignment) {
  const Recording recording;
  FakePlatform& fake = State();
  fake.calls.push_back("PutEnvironment");
  fake.environmentPuts.push_back(assignment);
  // Splits at the first '=', so "A=b=c" sets A to "b=c", and "A=" stores an empty value. Without
  // one the text is still recorded, but the environment stays unchanged.
  const char* const equals = std::strchr(assignment, '=');
  if (equals == nullptr) return -1;
  fake.environment[std::string(assignment, equals)] = equals + 1;
  return 0;
}

bool FileExists(const char* path) {
  const Recording recording;
  State().calls.push_back("FileExists");
  State().probedFiles.push_back(path);
  return State().existingFiles.count(path) != 0;
}

std::string SystemDirectory() {
  const Recording recording;
  State().calls.push_back("SystemDirectory");
  return State().systemDirectory;
}

std::string WindowsDirectory() {
  const Recording recording;
  State().calls.push_back("WindowsDirectory");
  return State().windowsDirectory;
}

}  // namespace platform
