// Finds the message boxes the plug-in raises, notes their texts and presses
// OK, so a modal box never blocks a run.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "report.h"

class BoxWatcher {
 public:
  BoxWatcher();
  ~BoxWatcher();
  BoxWatcher(const BoxWatcher&) = delete;
  BoxWatcher& operator=(const BoxWatcher&) = delete;

  // The boxes closed since the last call, oldest first.
  std::vector<MessageBoxSeen> Take();

 private:
  void Watch();

  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<MessageBoxSeen> seen_;
  std::thread thread_;
};
