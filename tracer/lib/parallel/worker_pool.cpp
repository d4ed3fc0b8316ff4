#include "parallel/worker_pool.h"

#include <mutex>
#include <new>
#include <vector>

#include "parallel/wait_point.h"

namespace {

struct Pool {
  std::mutex batch;  // held from StartTasks to FinishTasks
  WaitPoint changed;
  // Guarded by `changed`'s lock (read in its Wait conditions, written
  // between Lock-taking WakeAll calls).
  unsigned long long generation = 0;
  int tasks = 0;
  int finished = 0;
  void (*call)(void*, int) = nullptr;
  void* context = nullptr;
  std::vector<std::thread> threads;
};

// Made on first use and never destroyed: its threads wait for work until the
// process ends, and no static destructor has to stop them.
Pool& ThePool() {
  static Pool* pool = new Pool;
  return *pool;
}

void Serve(Pool& pool, int index, unsigned long long seen) {
  for (;;) {
    pool.changed.Wait([&] { return pool.generation != seen && index < pool.tasks; });
    seen = pool.generation;
    pool.call(pool.context, index);
    pool.changed.Update([&] { ++pool.finished; });
  }
}

}  // namespace

int StartTasks(int tasks, void (*call)(void*, int), void* context) {
  Pool& pool = ThePool();
  pool.batch.lock();
  // Threads made here see the batch already published: they start from the
  // generation before it.
  const unsigned long long previous = pool.generation;
  pool.changed.Update([&] {
    pool.tasks = 0;
    pool.finished = 0;
    pool.call = call;
    pool.context = context;
    ++pool.generation;
  });
  while (static_cast<int>(pool.threads.size()) < tasks) {
    try {
      const int index = static_cast<int>(pool.threads.size());
      pool.threads.emplace_back(Serve, std::ref(pool), index, previous);
    } catch (...) {
      break;  // no thread or no memory for one: fewer tasks
    }
  }
  const int started = std::min(tasks, static_cast<int>(pool.threads.size()));
  pool.changed.Update([&] { pool.tasks = started; });
  return started;
}

void FinishTasks() {
  Pool& pool = ThePool();
  pool.changed.Wait([&] { return pool.finished == pool.tasks; });
  pool.batch.unlock();
}

void parallel_detail::TakeItems(void* p, int) {
  auto& items = *static_cast<Items*>(p);
  for (int i = items.next.fetch_add(1); i < items.count; i = items.next.fetch_add(1))
    items.call(items.fn, i);
}
