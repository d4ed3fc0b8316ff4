// A recording stand-in for the platform functions, for tests that run without
// Windows. Tests script the answers in Fake() and read back what was called.
#pragma once

#include <bitset>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {

struct FakeMessageBox {
  void* owner;
  std::string text;
  std::string caption;
  unsigned type;
};

struct FakeTitle {
  void* window;
  std::string text;
};

struct FakeStart {
  std::string application;
  std::string commandLine;
};

struct FakePlatform {
  // Every call by name, in calling order.
  std::vector<std::string> calls;

  // Process scripting. `onStart` runs when a start succeeds, as the tracer
  // would: it may write the output file.
  bool startSucceeds = true;
  std::function<void(const FakeStart&)> onStart;
  std::vector<WaitResult> waitResults;  // one per wait; kEnded once used up
  bool endSucceeds = true;
  bool exitCodeKnown = true;
  unsigned exitCode = 0;

  std::vector<FakeStart> starts;
  std::vector<unsigned> waitTimeouts;
  int openProcesses = 0;  // started and not yet closed

  // Successive tick readings; the last one repeats once the list runs out.
  std::deque<unsigned> ticks;
  unsigned lastTick = 0;
  std::vector<unsigned> pauses;

  // Exclusive opens answer these in turn, then `exclusiveOtherwise`.
  std::deque<ExclusiveOpen> exclusiveAnswers;
  ExclusiveOpen exclusiveOtherwise = ExclusiveOpen::kOpened;
  std::vector<std::string> exclusiveOpens;  // every path asked for
  int openExclusiveFiles = 0;               // opened and not yet closed

  std::vector<FakeTitle> titles;
  std::vector<FakeMessageBox> messageBoxes;

  // Module file names; the key null stands for the host program.
  std::map<void*, std::string> moduleFiles;
  std::vector<void*> moduleQueries;
  std::vector<unsigned> moduleQuerySizes;
  std::map<std::string, std::string> environment;
  std::vector<std::string> environmentPuts;

  // The lead bytes of the code page; none: a single-byte one.
  std::bitset<256> leadBytes;

  std::set<std::string> existingFiles;
  std::vector<std::string> probedFiles;
  std::string systemDirectory;
  std::string windowsDirectory;

  // The host's saving query, through FakeIsSaving.
  int saving = 0;
  std::vector<void*> savingQueries;
};

// The lead bytes of Shift_JIS, code page 932.
std::bitset<256> ShiftJisLeadBytes();

// The one fake, reset to its defaults by ResetFake.
FakePlatform& Fake();
void ResetFake();

// Stands in for the host's saving query.
int FakeIsSaving(void* edit);

// Nonzero while a fake function runs, so that a test that makes allocations
// fail can leave the fake's own bookkeeping (and the fake tracer) alone.
int FakeRecordingDepth();

}  // namespace platform
