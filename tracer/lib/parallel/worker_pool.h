// Spreads independent work over a pool of threads made once per process:
// starting threads for every stage of every picture costs milliseconds,
// under Wine most of all.
#pragma once

#include <atomic>
#include <thread>
#include <type_traits>

inline int ResolveThreads(int requested) {
  if (requested > 0) return requested;
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : static_cast<int>(n);
}

// Offers call(context, k) for each k in [0, tasks) to the pool's threads,
// never to the caller, and returns at once; the pool grows towards `tasks`
// threads meanwhile. A thread runs at most one task of a batch, and only
// while it is open: a thread still being made when the batch closes misses
// it, so the caller must be able to finish the work alone, with the tasks
// as helpers. (Making a thread takes the best part of a millisecond under
// Wine, and tens of milliseconds each time a 64-bit process outgrows its
// table of file descriptors, four of which each thread takes.) FinishTasks
// closes the batch, waits for the tasks that began and must follow. One
// batch runs at a time: a second caller waits in StartTasks until the first
// has finished, so never start a batch from inside a task. `call` must not
// throw.
void StartTasks(int tasks, void (*call)(void* context, int k), void* context);
void FinishTasks();

namespace parallel_detail {

struct Items {
  int count;
  void (*call)(void* fn, int i);
  void* fn;
  std::atomic<int> next{0};
};

void TakeItems(void* items, int);

template <class F>
void CallItem(void* fn, int i) {
  (*static_cast<F*>(fn))(i);
}

}  // namespace parallel_detail

// Calls fn(i) for every i in [0, count) on up to `threads` threads, the
// caller's included; items are taken in order from a shared counter, so
// uneven items balance themselves. fn must not throw, nor call ParallelFor.
template <class Fn>
void ParallelFor(int count, int threads, Fn&& fn) {
  if (count <= 0) return;
  if (threads > count) threads = count;
  if (threads <= 1) {
    for (int i = 0; i < count; ++i) fn(i);
    return;
  }
  using F = std::remove_reference_t<Fn>;
  parallel_detail::Items items{count, &parallel_detail::CallItem<F>,
                               const_cast<void*>(static_cast<const void*>(&fn))};
  // Helpers that are not up in time leave their share to the others.
  StartTasks(threads - 1, &parallel_detail::TakeItems, &items);
  parallel_detail::TakeItems(&items, 0);
  FinishTasks();
}
