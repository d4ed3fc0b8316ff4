#include "parallel/worker_pool.h"

#include <mutex>

#include "parallel/wait_point.h"

namespace {

struct Pool {
  std::mutex batch;  // held from StartTasks to FinishTasks
  WaitPoint changed;
  // Guarded by `changed`'s lock.
  unsigned long long generation = 0;  // batches published so far
  bool open = false;                  // tasks of the batch may still begin
  int tasks = 0;
  int begun = 0;
  int finished = 0;
  void (*call)(void*, int) = nullptr;
  void* context = nullptr;
  int wanted = 0;  // the most threads a batch has asked for
  int made = 0;    // thread indices handed out, the thread made or being made
  bool stuck = false;
};

// Made on first use and never destroyed: its threads wait for work until the
// process ends, and no static destructor has to stop them.
Pool& ThePool() {
  static Pool* pool = new Pool;
  return *pool;
}

void Serve(Pool& pool, int index);

// Makes the next thread the pool wants, if any. One that cannot be made ends
// the growth: the threads there are serve, and its index stays unserved.
void Grow(Pool& pool) {
  int index = -1;
  pool.changed.Locked([&] {
    if (!pool.stuck && pool.made < pool.wanted) index = pool.made++;
  });
  if (index < 0) return;
  try {
    std::thread(Serve, std::ref(pool), index).detach();
  } catch (...) {
    pool.changed.Locked([&] { pool.stuck = true; });
  }
}

// With the lock held: whether thread `index` takes its task of the batch
// published last, marking it begun. A batch it has no task in, or one that
// closed before it looked, is passed by.
bool TakeTask(Pool& pool, int index, unsigned long long& seen) {
  if (pool.generation == seen) return false;
  seen = pool.generation;
  if (!pool.open || index >= pool.tasks) return false;
  ++pool.begun;
  return true;
}

void Serve(Pool& pool, int index) {
  // Each new thread makes two more, so the pool grows as a tree rather than
  // one thread after another on the caller.
  Grow(pool);
  Grow(pool);
  unsigned long long seen = 0;
  for (;;) {
    pool.changed.Wait([&] { return TakeTask(pool, index, seen); });
    pool.call(pool.context, index);
    pool.changed.Update([&] { ++pool.finished; });
  }
}

}  // namespace

void StartTasks(int tasks, void (*call)(void*, int), void* context) {
  Pool& pool = ThePool();
  pool.batch.lock();
  bool grow = false;
  pool.changed.Update([&] {
    pool.call = call;
    pool.context = context;
    pool.tasks = tasks;
    pool.begun = 0;
    pool.finished = 0;
    pool.open = true;
    ++pool.generation;
    if (tasks > pool.wanted) pool.wanted = tasks;
    grow = pool.made < pool.wanted;
  });
  // The caller makes one thread; the threads it leads to make the rest.
  if (grow) Grow(pool);
}

void FinishTasks() {
  Pool& pool = ThePool();
  pool.changed.Locked([&] { pool.open = false; });
  pool.changed.Wait([&] { return pool.finished == pool.begun; });
  pool.batch.unlock();
}

void parallel_detail::TakeItems(void* p, int) {
  auto& items = *static_cast<Items*>(p);
  for (int i = items.next.fetch_add(1); i < items.count; i = items.next.fetch_add(1))
    items.call(items.fn, i);
}
