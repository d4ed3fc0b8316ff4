// Sleeping until a condition holds, and waking the sleepers: all the
// blocking of the worker pool and of the band hand-off. On Windows it uses slim reader/writer locks
// and condition variables, which need no kernel object; the pthread emulation's semaphores cost far
// more, and under Wine a round trip to its server.
#pragma once

#if !defined(_WIN32)
#include <condition_variable>
#include <mutex>
#endif

class WaitPoint {
 public:
  WaitPoint() = default;
  WaitPoint(const WaitPoint&) = delete;
  WaitPoint& operator=(const WaitPoint&) = delete;

  // Returns once ready() holds; ready() is checked with the lock held and
  // may change what the lock guards.
  template <class Ready>
  void Wait(Ready&& ready) {
    Lock();
    while (!ready()) SleepLocked();
    Unlock();
  }

  // Runs change() with the lock held, then wakes every sleeper.
  template <class Change>
  void Update(Change&& change) {
    Lock();
    change();
    Unlock();
    Broadcast();
  }

  // Runs look() with the lock held; wakes no one.
  template <class Look>
  void Locked(Look&& look) {
    Lock();
    look();
    Unlock();
  }

  // Wakes every sleeper. Taking the lock first means a waiter is either
  // asleep already or yet to check its condition.
  void WakeAll() {
    Lock();
    Unlock();
    Broadcast();
  }

 private:
  void Lock();
  void Unlock();
  void SleepLocked();
  void Broadcast();

#if defined(_WIN32)
  void* lock_ = nullptr;       // an SRWLOCK: one pointer, zero when free
  void* condition_ = nullptr;  // a CONDITION_VARIABLE, likewise
#else
  std::mutex mutex_;
  std::condition_variable condition_;
#endif
};
