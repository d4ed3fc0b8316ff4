// Serialises the tracing runs of every process whose current folder is this
// one: the tracer's two files there have fixed names, so two runs at once
// would trace or show each other's frames.
#pragma once

#include "platform/platform.h"

inline constexpr char kRunLockFile[] = "__tmp_quilvex_lock__";

// Holds the folder's lock, an exclusively opened file beside the tracer's
// two, from construction until destruction.
class RunLock {
 public:
  // Waits for a run that holds it at most `waitMilliseconds`.
  explicit RunLock(unsigned waitMilliseconds);
  ~RunLock();
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  bool Held() const { return file_ != nullptr; }

 private:
  platform::ExclusiveFile file_ = nullptr;
};
