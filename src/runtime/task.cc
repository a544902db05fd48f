#include "runtime/task.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

namespace vmwp::runtime {
namespace {

struct Tasks {
  std::mutex mu;
  std::condition_variable cv;
  std::map<std::uint64_t, RunningTask> running;  // by start order; guarded by mu
  std::uint64_t next = 0;                        // guarded by mu
  std::vector<void (*)()> endHooks;              // guarded by mu
};

Tasks& AllTasks() {
  static Tasks* t = new Tasks();  // never destroyed: detached tasks may outlive main
  return *t;
}

}  // namespace

void Go(std::function<void()> fn, std::source_location where) {
  Tasks& t = AllTasks();
  std::uint64_t id = 0;
  {
    std::lock_guard<std::mutex> g(t.mu);
    id = t.next++;
    t.running.emplace(id, RunningTask{where, std::chrono::steady_clock::now()});
  }
  std::thread thread;
  try {
    thread = std::thread([fn = std::move(fn), &t, id]() mutable {
      // Counts the task as ended even when fn throws (which then terminates).
      struct Ended {
        Tasks& t;
        std::uint64_t id;
        ~Ended() {
          std::lock_guard<std::mutex> g(t.mu);
          t.running.erase(id);
          if (t.running.empty()) t.cv.notify_all();
        }
      } ended{t, id};
      fn();
      fn = nullptr;  // what the task captured goes before it counts as ended
      std::vector<void (*)()> hooks;
      {
        std::lock_guard<std::mutex> g(t.mu);
        hooks = t.endHooks;
      }
      for (void (*hook)() : hooks) hook();
    });
  } catch (const std::system_error& e) {
    // Out of threads: nothing sensible can carry on from here.
    std::fprintf(stderr, "cannot start a task: %s\n", e.what());
    std::abort();
  }
  thread.detach();
}

void ForEachBounded(std::size_t n, std::size_t workers, const std::function<void(std::size_t)>& fn,
                    std::source_location where) {
  if (n == 0) return;
  if (workers == 0) workers = 1;
  if (workers > n) workers = n;
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < n; i = next++) fn(i);
  };
  WaitGroup helpers;
  for (std::size_t w = 1; w < workers; ++w) {
    helpers.Add(1);
    Go(
        [&] {
          work();
          helpers.Done();
        },
        where);
  }
  work();
  helpers.Wait();
}

std::size_t ForEachPatient(std::size_t n, std::size_t workers, std::size_t most,
                           std::chrono::nanoseconds patience, std::function<void(std::size_t)> fn,
                           std::shared_ptr<Slots> slots, std::source_location where) {
  using Clock = std::chrono::steady_clock;
  // Shared with the calls, which may outlive this function.
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<Clock::time_point> began;  // of the calls begun so far
    std::vector<bool> returned;
    std::vector<bool> holding;  // a place of `slots`
    std::shared_ptr<Slots> slots;
  };
  auto s = std::make_shared<State>();
  s->returned.assign(n, false);
  s->holding.assign(n, false);
  s->slots = std::move(slots);
  if (workers == 0) workers = 1;
  most = std::max(most, workers);
  // When call i stops being waited for. Saturating: a patience of
  // nanoseconds::max() waits for ever.
  auto until = [&](std::size_t i) {
    return s->began[i] > Clock::time_point::max() - patience ? Clock::time_point::max()
                                                             : s->began[i] + patience;
  };
  // A call no longer waited for gives its place back, so that a host that
  // hangs holds no place another run could use.
  auto releaseExpired = [&](Clock::time_point now) {
    for (std::size_t i = 0; i < s->began.size(); ++i) {
      if (s->holding[i] && !s->returned[i] && until(i) <= now) {
        s->holding[i] = false;
        s->slots->Give();
      }
    }
  };
  // The calls still waited for, and the soonest moment one stops being;
  // and the calls running in all.
  auto waitedFor = [&](Clock::time_point now) {
    std::size_t count = 0, running = 0;
    Clock::time_point soonest = Clock::time_point::max();
    for (std::size_t i = 0; i < s->began.size(); ++i) {
      if (s->returned[i]) continue;
      ++running;
      if (until(i) <= now) continue;
      ++count;
      soonest = std::min(soonest, until(i));
    }
    return std::tuple{count, running, soonest};
  };
  // Until fewer than `limit` calls are waited for and fewer than
  // `runningLimit` run.
  auto waitBelow = [&](std::unique_lock<std::mutex>& lock, std::size_t limit,
                       std::size_t runningLimit) {
    for (;;) {
      const Clock::time_point now = Clock::now();
      if (s->slots) releaseExpired(now);
      const auto [count, running, soonest] = waitedFor(now);
      if (count < limit && running < runningLimit) return;
      // With places to give back, every call's end of patience matters.
      if (soonest == Clock::time_point::max() || (count < limit && !s->slots)) {
        s->cv.wait(lock);
      } else {
        s->cv.wait_until(lock, soonest);
      }
    }
  };
  // A place for the next call, given back by the calls that end or outlive
  // their patience meanwhile.
  auto takePlace = [&](std::unique_lock<std::mutex>& lock) {
    for (;;) {
      const Clock::time_point now = Clock::now();
      releaseExpired(now);
      const Clock::time_point soonest = std::get<2>(waitedFor(now));
      lock.unlock();
      const bool took = s->slots->TakeUntil(soonest);
      lock.lock();
      if (took) return;
    }
  };
  std::unique_lock lock(s->mu);
  for (std::size_t i = 0; i < n; ++i) {
    waitBelow(lock, workers, most);
    if (s->slots) takePlace(lock);
    s->began.push_back(Clock::now());
    s->holding[i] = s->slots != nullptr;
    lock.unlock();
    Go(
        [s, fn, i] {
          fn(i);
          std::lock_guard done(s->mu);
          s->returned[i] = true;
          if (s->holding[i]) {
            s->holding[i] = false;
            s->slots->Give();
          }
          s->cv.notify_all();
        },
        where);
    lock.lock();
  }
  waitBelow(lock, 1, std::numeric_limits<std::size_t>::max());
  if (s->slots) releaseExpired(Clock::now());
  std::size_t running = 0;
  for (std::size_t i = 0; i < n; ++i) running += s->returned[i] ? 0 : 1;
  return running;
}

void AddTaskEndHook(void (*hook)()) {
  Tasks& t = AllTasks();
  std::lock_guard<std::mutex> g(t.mu);
  t.endHooks.push_back(hook);
}

std::size_t RunningTasks() {
  Tasks& t = AllTasks();
  std::lock_guard<std::mutex> g(t.mu);
  return t.running.size();
}

std::vector<RunningTask> RunningTaskList() {
  Tasks& t = AllTasks();
  std::lock_guard<std::mutex> g(t.mu);
  std::vector<RunningTask> out;
  out.reserve(t.running.size());
  for (const auto& [id, task] : t.running) out.push_back(task);
  return out;
}

void WaitTasks() {
  Tasks& t = AllTasks();
  std::unique_lock<std::mutex> lk(t.mu);
  t.cv.wait(lk, [&t] { return t.running.empty(); });
}

bool WaitTasksFor(std::chrono::nanoseconds d) {
  Tasks& t = AllTasks();
  std::unique_lock<std::mutex> lk(t.mu);
  return t.cv.wait_for(lk, d, [&t] { return t.running.empty(); });
}

void WaitGroup::Add(int n) {
  std::lock_guard<std::mutex> g(mu_);
  count_ += n;
  if (count_ < 0) std::abort();  // more Done than Add: a bug in the caller
  if (count_ == 0) cv_.notify_all();
}

void WaitGroup::Wait() {
  std::unique_lock<std::mutex> lk(mu_);
  cv_.wait(lk, [this] { return count_ == 0; });
}

}  // namespace vmwp::runtime
