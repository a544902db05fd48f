// Tasks: concurrent units of work. A task is a thread of its own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <source_location>
#include <vector>

#include "runtime/slots.h"

namespace vmwp::runtime {

// Starts `fn` as a task. Every task is counted process-wide until it returns,
// so that a shutdown (or a test) can wait for all of them, and is known by
// the place that started it, so that a shutdown can say which ones it gave
// up on.
void Go(std::function<void()> fn, std::source_location where = std::source_location::current());
std::size_t RunningTasks();
// A task that has not returned yet.
struct RunningTask {
  std::source_location startedAt;  // the call of Go (or of ForEach*) that started it
  std::chrono::steady_clock::time_point since;
};
// The tasks running now, oldest first.
std::vector<RunningTask> RunningTaskList();
// Adds `hook` to what runs on a task's own thread after its function
// returned and before the task counts as ended: the place for a library to
// drop the state it keeps per thread, so that nothing of an ended task is
// left when a shutdown has waited for all of them. Hooks run in the order
// added; a hook stays for the life of the process.
void AddTaskEndHook(void (*hook)());
// Blocks until every task started with Go has returned.
void WaitTasks();
// As WaitTasks; false when tasks are still running after `d`.
bool WaitTasksFor(std::chrono::nanoseconds d);

// Calls fn(0) to fn(n - 1), at most `workers` of them at once: the calling
// thread is one worker, the others are tasks that end with the call.
// Returns when every call has returned.
void ForEachBounded(std::size_t n, std::size_t workers, const std::function<void(std::size_t)>& fn,
                    std::source_location where = std::source_location::current());

// As ForEachBounded, but each call runs in a task of its own and the caller
// waits for a call at most `patience` after it began: a call still running
// then goes on by itself and no longer counts against `workers`, so the
// next one can begin, as long as fewer than `most` calls run in all (at
// `most`, the next waits for one of them to return). Returns once every
// call has returned or outlived its patience, with the number of calls
// still running. `fn` is copied into each task, so it must own (or share)
// whatever it uses.
//
// With `slots`, each call also takes a place of them before it begins
// (waiting for one as long as it takes) and gives it back when it returns
// or outlives its patience, whichever comes first: runs that share slots
// make no more calls at once, between them, than there are places, and a
// call that hangs holds none for longer than its patience.
std::size_t ForEachPatient(std::size_t n, std::size_t workers, std::size_t most,
                           std::chrono::nanoseconds patience, std::function<void(std::size_t)> fn,
                           std::shared_ptr<Slots> slots = nullptr,
                           std::source_location where = std::source_location::current());

// Waits for a known number of tasks: Add before starting each, Done at its
// end, Wait until the count is back at zero. A negative count aborts.
class WaitGroup {
 public:
  void Add(int n = 1);
  void Done() { Add(-1); }
  void Wait();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  long count_ = 0;
};

}  // namespace vmwp::runtime
