#include "parallel/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

TEST(Parallel, EveryItemOnceAcrossBatchesOfAnySize) {
  // The pool grows, shrinks its batches and is reused between them.
  for (int threads : {2, 7, 3, 16, 1, 5}) {
    for (int count : {1, 2, 5, 100, 1000}) {
      std::vector<std::atomic<int>> calls(static_cast<std::size_t>(count));
      ParallelFor(count, threads, [&](int i) { calls[i].fetch_add(1); });
      for (int i = 0; i < count; ++i)
        ASSERT_EQ(calls[i].load(), 1) << threads << " threads, " << count << " items, item " << i;
    }
  }
}

TEST(Parallel, TasksRunTogetherOffTheCallingThread) {
  // Each task waits until all have begun: that ends only if they run at once.
  constexpr int kTasks = 6;
  struct Shared {
    std::atomic<int> begun{0};
    std::atomic<int> onCaller{0};
    std::atomic<int> gaveUp{0};
    std::thread::id caller;
    std::atomic<int> seen[kTasks] = {};
  } shared;
  shared.caller = std::this_thread::get_id();
  const int started = StartTasks(
      kTasks,
      [](void* p, int k) {
        auto& s = *static_cast<Shared*>(p);
        s.seen[k].fetch_add(1);
        if (std::this_thread::get_id() == s.caller) s.onCaller.fetch_add(1);
        s.begun.fetch_add(1);
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (s.begun.load() < kTasks) {
          if (std::chrono::steady_clock::now() > limit) {
            s.gaveUp.fetch_add(1);
            return;
          }
          std::this_thread::yield();
        }
      },
      &shared);
  FinishTasks();
  ASSERT_EQ(started, kTasks);
  EXPECT_EQ(shared.gaveUp.load(), 0);
  EXPECT_EQ(shared.onCaller.load(), 0);
  for (int k = 0; k < kTasks; ++k) EXPECT_EQ(shared.seen[k].load(), 1) << k;
}

TEST(Parallel, BatchesFromSeveralThreadsTakeTurns) {
  std::atomic<long> total{0};
  std::vector<std::thread> callers;
  for (int c = 0; c < 4; ++c)
    callers.emplace_back([&] {
      for (int round = 0; round < 50; ++round)
        ParallelFor(64, 4, [&](int i) { total.fetch_add(i); });
    });
  for (std::thread& t : callers) t.join();
  EXPECT_EQ(total.load(), 4L * 50 * (63 * 64 / 2));
}

}  // namespace
