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

// Runs call(context, k) once for each k in [0, tasks) on pool threads, not
// on the caller, all at the same time, and returns how many started: fewer
// than asked when no more threads could be made, those k being the lowest.
// FinishTasks waits for them and must follow. One batch runs at a time: a
// second caller waits in StartTasks until the first has finished, so never
// start a batch from inside a task. `call` must not throw.
int StartTasks(int tasks, void (*call)(void* context, int k), void* context);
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
  // Without another thread the ones running share the rest.
  StartTasks(threads - 1, &parallel_detail::TakeItems, &items);
  parallel_detail::TakeItems(&items, 0);
  FinishTasks();
}
