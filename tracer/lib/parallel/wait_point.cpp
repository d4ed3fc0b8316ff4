/*
 * Gives WaitPoint's templates their four primitives, from slim locks on Windows and from a
 * standard mutex and condition variable elsewhere.
 */
#include "parallel/wait_point.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

// The header stores both objects as void*, so the casts below need them to be exactly one pointer
// wide.
static_assert(sizeof(SRWLOCK) == sizeof(void*) && sizeof(CONDITION_VARIABLE) == sizeof(void*));

void WaitPoint::Lock() { AcquireSRWLockExclusive(reinterpret_cast<PSRWLOCK>(&lock_)); }
void WaitPoint::Unlock() { ReleaseSRWLockExclusive(reinterpret_cast<PSRWLOCK>(&lock_)); }
void WaitPoint::SleepLocked() {
  SleepConditionVariableSRW(reinterpret_cast<PCONDITION_VARIABLE>(&condition_),
                            reinterpret_cast<PSRWLOCK>(&lock_), INFINITE, 0);
}
void WaitPoint::Broadcast() {
  WakeAllConditionVariable(reinterpret_cast<PCONDITION_VARIABLE>(&condition_));
}

#else

void WaitPoint::Lock() { mutex_.lock(); }
void WaitPoint::Unlock() { mutex_.unlock(); }
void WaitPoint::SleepLocked() {
  // Adopts the lock Wait() already holds; locking again would deadlock.
  std::unique_lock<std::mutex> held(mutex_, std::adopt_lock);
  condition_.wait(held);
  held.release();  // still locked; Unlock() lets go
}
void WaitPoint::Broadcast() { condition_.notify_all(); }

#endif
