/*
 * Takes the run lock by opening one file exclusively, polling while it is in use until the wait
 * runs out, and closes it on destruction.
 */
#include "trace/run_lock.h"

namespace {

// Between tries; a run takes tens of milliseconds at the least.
constexpr unsigned kRetryMilliseconds = 10;

}  // namespace

RunLock::RunLock(unsigned waitMilliseconds) {
  platform::ExclusiveOpen opened = platform::OpenExclusive(kRunLockFile, &file_);
  if (opened == platform::ExclusiveOpen::kInUse) {
    const unsigned start = platform::TickCount();
    // Unsigned subtraction survives a tick wrap: from 0xFFFFFFF0 to 0x10 is 32.
    while (opened == platform::ExclusiveOpen::kInUse &&
           platform::TickCount() - start < waitMilliseconds) {
      platform::Pause(kRetryMilliseconds);
      opened = platform::OpenExclusive(kRunLockFile, &file_);
    }
  }
  if (opened != platform::ExclusiveOpen::kOpened) file_ = nullptr;
}

RunLock::~RunLock() {
  if (file_ != nullptr) platform::CloseExclusive(file_);
}
