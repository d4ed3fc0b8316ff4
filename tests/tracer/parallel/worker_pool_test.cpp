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

// Waits up to ten seconds for `done`; answers whether it came.
template <class Done>
bool WaitUntil(Done&& done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(Parallel, TasksRunTogetherOffTheCallingThreadOncePoolThreadsAreUp) {
  // Each task waits until all have begun: that ends only if they run at
  // once, on as many threads as asked, made while the caller waits.
  constexpr int kTasks = 6;
  struct Shared {
    std::atomic<int> begun{0};
    std::atomic<int> onCaller{0};
    std::atomic<int> gaveUp{0};
    std::thread::id caller;
    std::atomic<int> seen[kTasks] = {};
  } shared;
  shared.caller = std::this_thread::get_id();
  StartTasks(
      kTasks,
      [](void* p, int k) {
        auto& s = *static_cast<Shared*>(p);
        s.seen[k].fetch_add(1);
        if (std::this_thread::get_id() == s.caller) s.onCaller.fetch_add(1);
        s.begun.fetch_add(1);
        if (!WaitUntil([&] { return s.begun.load() >= kTasks; })) s.gaveUp.fetch_add(1);
      },
      &shared);
  const bool allBegan = WaitUntil([&] { return shared.begun.load() >= kTasks; });
  FinishTasks();
  EXPECT_TRUE(allBegan);
  EXPECT_EQ(shared.gaveUp.load(), 0);
  EXPECT_EQ(shared.onCaller.load(), 0);
  for (int k = 0; k < kTasks; ++k) EXPECT_EQ(shared.seen[k].load(), 1) << k;
}

TEST(Parallel, NoTaskBeginsOnceItsBatchHasFinished) {
  // More tasks than the pool has threads, finished at once: threads made
  // for it afterwards must leave it alone, and the next batch still runs.
  static std::atomic<int> ran{0};
  static std::atomic<int> late{0};
  static std::atomic<bool> finished{false};
  ran = 0;  // as a repeated run finds them
  late = 0;
  finished = false;
  StartTasks(
      24,
      [](void*, int) {
        ran.fetch_add(1);
        if (finished.load()) late.fetch_add(1);
      },
      nullptr);
  FinishTasks();
  finished.store(true);
  const int ranBefore = ran.load();
  // Time for the threads still being made to come up and look.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::atomic<int> items{0};
  ParallelFor(24, 24, [&](int) { items.fetch_add(1); });
  EXPECT_EQ(late.load(), 0);
  EXPECT_EQ(ran.load(), ranBefore);
  EXPECT_EQ(items.load(), 24);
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
