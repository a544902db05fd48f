#include "hosts/heartbeat_scheduler.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "runtime/task.h"

namespace vmwp::hosts {

// Every entry is in exactly one place: waiting for its due time, ready (due,
// no worker free to take it), handed to an idle worker, or with the worker
// that checks it. Whoever holds an entry when it is over runs its `ended`,
// outside the lock. Once the context has ended, the timer ends what waits or
// is ready and each worker what it holds, unchecked if it had not begun.
//
// Due checks go to the worker that went idle last: under a steady load the
// same few workers keep busy and the others reach their idle limit and end,
// where a fair hand-out would keep every worker ever started alive.
struct HeartbeatScheduler::State : std::enable_shared_from_this<State> {
  using SteadyClock = std::chrono::steady_clock;

  struct Entry {
    std::shared_ptr<hostHeartbeat> hb;
    std::string txid;
    std::function<void()> ended;
    SteadyClock::time_point due;  // guarded by mu
  };

  // A worker waiting for work; it lives on that worker's stack.
  struct Idle {
    std::condition_variable cv;
    std::shared_ptr<Entry> entry;  // handed over; guarded by mu
  };

  static void End(const std::shared_ptr<Entry>& entry) {
    if (entry->ended) entry->ended();
  }

  State(runtime::Context c, Limits l) : ctx(std::move(c)), limits(l) {
    if (limits.workers == 0) limits.workers = 1;
  }

  void timer();
  void worker();
  // Hands what is ready to idle workers, the last idle first. Called with
  // `mu` held.
  void dispatchLocked();
  // When to start another worker for what is still ready: at once when
  // there is none, else once the earliest ready check has waited growAfter
  // (and growAfter after the last start); never at the bound or with nothing
  // ready. Called with `mu` held.
  std::optional<SteadyClock::time_point> growthLocked() const;
  void startWorker();
  // Puts `entry` to wait until `due`. Called with `mu` held.
  void requeueLocked(std::shared_ptr<Entry> entry, SteadyClock::time_point due);

  const runtime::Context ctx;
  Limits limits;

  std::mutex mu;
  std::condition_variable timerCv;
  bool over = false;          // the context has ended; guarded by mu
  bool timerStarted = false;  // guarded by mu
  std::multimap<SteadyClock::time_point, std::shared_ptr<Entry>> waiting;  // guarded by mu
  std::deque<std::shared_ptr<Entry>> ready;                                // guarded by mu
  std::vector<Idle*> idle;            // the last one went idle last; guarded by mu
  std::size_t workers = 0;            // started and not yet ended; guarded by mu
  SteadyClock::time_point lastStart;  // of a worker; guarded by mu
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
    for (State::Idle* w : s->idle) w->cv.notify_one();
  });
}

void HeartbeatScheduler::Add(std::shared_ptr<hostHeartbeat> hb, std::string transactionID,
                             std::function<void()> ended) {
  hb->Started(transactionID);
  const State::SteadyClock::time_point due = State::SteadyClock::now() + hb->NextWait();
  auto entry = std::make_shared<State::Entry>(
      State::Entry{std::move(hb), std::move(transactionID), std::move(ended), due});
  {
    std::lock_guard lock(s_->mu);
    if (!s_->over) {
      s_->requeueLocked(std::move(entry), due);
      if (!s_->timerStarted) {
        s_->timerStarted = true;
        runtime::Go([s = s_] { s->timer(); });
      }
      return;
    }
  }
  State::End(entry);
}

void HeartbeatScheduler::State::requeueLocked(std::shared_ptr<Entry> entry,
                                              SteadyClock::time_point due) {
  const bool first = waiting.empty() || due < waiting.begin()->first;
  entry->due = due;
  waiting.emplace(due, std::move(entry));
  if (first) timerCv.notify_one();
}

void HeartbeatScheduler::State::timer() {
  std::unique_lock lock(mu);
  while (!over) {
    const SteadyClock::time_point now = SteadyClock::now();
    while (!waiting.empty() && waiting.begin()->first <= now) {
      ready.push_back(std::move(waiting.begin()->second));
      waiting.erase(waiting.begin());
    }
    dispatchLocked();
    const std::optional<SteadyClock::time_point> grow = growthLocked();
    if (grow && *grow <= now) {
      ++workers;
      lastStart = now;
      lock.unlock();
      startWorker();
      lock.lock();
      continue;
    }
    std::optional<SteadyClock::time_point> wake = grow;
    if (!waiting.empty() && (!wake || waiting.begin()->first < *wake)) {
      wake = waiting.begin()->first;
    }
    if (wake) {
      timerCv.wait_until(lock, *wake);
    } else {
      timerCv.wait(lock);
    }
  }
  std::vector<std::shared_ptr<Entry>> left;
  for (auto& [due, entry] : waiting) left.push_back(std::move(entry));
  waiting.clear();
  for (auto& entry : ready) left.push_back(std::move(entry));
  ready.clear();
  lock.unlock();
  for (const auto& entry : left) End(entry);
}

void HeartbeatScheduler::State::dispatchLocked() {
  while (!ready.empty() && !idle.empty()) {
    Idle* w = idle.back();
    idle.pop_back();
    w->entry = std::move(ready.front());
    ready.pop_front();
    w->cv.notify_one();
  }
}

std::optional<HeartbeatScheduler::State::SteadyClock::time_point>
HeartbeatScheduler::State::growthLocked() const {
  if (ready.empty() || workers >= limits.workers) return std::nullopt;
  if (workers == 0) return SteadyClock::time_point();
  return std::max(ready.front()->due, lastStart) + limits.growAfter;
}

void HeartbeatScheduler::State::startWorker() {
  runtime::Go([self = shared_from_this()] { self->worker(); });
}

void HeartbeatScheduler::State::worker() {
  std::unique_lock lock(mu);
  for (;;) {
    std::shared_ptr<Entry> entry;
    if (!ready.empty()) {
      entry = std::move(ready.front());
      ready.pop_front();
    } else if (!over) {
      Idle me;
      idle.push_back(&me);
      me.cv.wait_for(lock, limits.workerIdle, [&] { return over || me.entry != nullptr; });
      if (me.entry == nullptr) {
        // Idle too long, or the context ended: nothing was handed over.
        idle.erase(std::find(idle.begin(), idle.end(), &me));
        break;
      }
      entry = std::move(me.entry);
    } else {
      break;
    }
    // The context may have ended a moment before `over` is set: no check
    // starts once it has.
    if (over || ctx.Done()) {
      lock.unlock();
      End(entry);
      entry.reset();
      lock.lock();
      continue;
    }
    lock.unlock();
    const bool goesOn = entry->hb->Beat(ctx, entry->txid);
    const SteadyClock::time_point due =
        goesOn ? SteadyClock::now() + entry->hb->NextWait() : SteadyClock::time_point();
    lock.lock();
    if (goesOn && !over) {
      requeueLocked(std::move(entry), due);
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
