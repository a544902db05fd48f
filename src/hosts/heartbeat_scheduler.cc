#include "hosts/heartbeat_scheduler.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "runtime/task.h"

namespace vmwp::hosts {

namespace {

using SteadyClock = std::chrono::steady_clock;

struct Entry {
  std::shared_ptr<hostHeartbeat> hb;
  std::string txid;
  std::function<void()> ended;
};

void End(const std::shared_ptr<Entry>& entry) {
  if (entry->ended) entry->ended();
}

}  // namespace

// Every entry is in exactly one place: waiting for its due time, ready (due,
// not yet taken by a worker) or with the worker that checks it. Whoever
// holds an entry when it is over runs its `ended`, outside the lock. Once
// the context has ended, the timer ends what waits or is ready and each
// worker what it holds.
struct HeartbeatScheduler::State : std::enable_shared_from_this<State> {
  State(runtime::Context c, Limits l) : ctx(std::move(c)), limits(l) {
    if (limits.workers == 0) limits.workers = 1;
  }

  void timer();
  void worker();
  // Counts in the workers to start for what is ready and finds no idle
  // worker, within the bound; the caller starts them once it let go of `mu`.
  std::size_t staffLocked();
  void startWorkers(std::size_t n);

  const runtime::Context ctx;
  Limits limits;

  std::mutex mu;
  std::condition_variable timerCv;
  std::condition_variable workCv;
  bool over = false;          // the context has ended; guarded by mu
  bool timerStarted = false;  // guarded by mu
  std::multimap<SteadyClock::time_point, std::shared_ptr<Entry>> waiting;  // guarded by mu
  std::deque<std::shared_ptr<Entry>> ready;                                // guarded by mu
  std::size_t workers = 0;  // started and not yet ended; guarded by mu
  std::size_t idle = 0;     // workers waiting for work; guarded by mu
};

HeartbeatScheduler::HeartbeatScheduler(runtime::Context ctx, Limits limits)
    : s_(std::make_shared<State>(std::move(ctx), limits)) {
  // Wakes the timer and the idle workers when the context ends. The tasks
  // hold the state; the context holds it only weakly.
  runtime::AfterFunc(s_->ctx, [weak = std::weak_ptr<State>(s_)] {
    const std::shared_ptr<State> s = weak.lock();
    if (!s) return;
    std::lock_guard lock(s->mu);
    s->over = true;
    s->timerCv.notify_all();
    s->workCv.notify_all();
  });
}

void HeartbeatScheduler::Add(std::shared_ptr<hostHeartbeat> hb, std::string transactionID,
                             std::function<void()> ended) {
  hb->Started(transactionID);
  const SteadyClock::time_point due = SteadyClock::now() + hb->NextWait();
  auto entry =
      std::make_shared<Entry>(Entry{std::move(hb), std::move(transactionID), std::move(ended)});
  {
    std::lock_guard lock(s_->mu);
    if (!s_->over) {
      const bool first = s_->waiting.empty() || due < s_->waiting.begin()->first;
      s_->waiting.emplace(due, std::move(entry));
      if (!s_->timerStarted) {
        s_->timerStarted = true;
        runtime::Go([s = s_] { s->timer(); });
      } else if (first) {
        s_->timerCv.notify_one();
      }
      return;
    }
  }
  End(entry);
}

void HeartbeatScheduler::State::timer() {
  std::vector<std::shared_ptr<Entry>> left;
  std::unique_lock lock(mu);
  while (!over) {
    const SteadyClock::time_point now = SteadyClock::now();
    bool moved = false;
    while (!waiting.empty() && waiting.begin()->first <= now) {
      ready.push_back(std::move(waiting.begin()->second));
      waiting.erase(waiting.begin());
      moved = true;
    }
    if (moved) {
      workCv.notify_all();
      if (const std::size_t n = staffLocked(); n > 0) {
        lock.unlock();
        startWorkers(n);
        lock.lock();
        continue;
      }
    }
    if (waiting.empty()) {
      timerCv.wait(lock);
    } else {
      timerCv.wait_until(lock, waiting.begin()->first);
    }
  }
  for (auto& [due, entry] : waiting) left.push_back(std::move(entry));
  waiting.clear();
  for (auto& entry : ready) left.push_back(std::move(entry));
  ready.clear();
  lock.unlock();
  for (const auto& entry : left) End(entry);
}

std::size_t HeartbeatScheduler::State::staffLocked() {
  const std::size_t wanted = ready.size() > idle ? ready.size() - idle : 0;
  const std::size_t room = limits.workers - workers;
  const std::size_t n = wanted < room ? wanted : room;
  workers += n;
  return n;
}

void HeartbeatScheduler::State::startWorkers(std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    runtime::Go([self = shared_from_this()] { self->worker(); });
  }
}

void HeartbeatScheduler::State::worker() {
  std::unique_lock lock(mu);
  while (!over) {
    if (ready.empty()) {
      ++idle;
      const bool work =
          workCv.wait_for(lock, limits.workerIdle, [this] { return over || !ready.empty(); });
      --idle;
      if (!work) break;
      continue;
    }
    std::shared_ptr<Entry> entry = std::move(ready.front());
    ready.pop_front();
    lock.unlock();
    const bool goesOn = entry->hb->Beat(ctx, entry->txid);
    const SteadyClock::time_point due =
        goesOn ? SteadyClock::now() + entry->hb->NextWait() : SteadyClock::time_point();
    lock.lock();
    if (goesOn && !over) {
      const bool first = waiting.empty() || due < waiting.begin()->first;
      waiting.emplace(due, std::move(entry));
      if (first) timerCv.notify_one();
      continue;
    }
    lock.unlock();
    End(entry);
    entry.reset();
    lock.lock();
  }
  --workers;
}

}  // namespace vmwp::hosts
