#include "runtime/context.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "runtime/chan.h"

namespace vmwp::runtime {

using Clock = std::chrono::steady_clock;

namespace {

// One thread serves every context deadline in the process, so a timeout costs
// a map entry rather than a thread. It lives until the process exits.
class TimerQueue {
 public:
  using Key = std::pair<Clock::time_point, std::uint64_t>;

  static TimerQueue& Get() {
    static TimerQueue* q = new TimerQueue();  // never destroyed: tasks may outlive main
    return *q;
  }

  Key Add(Clock::time_point when, std::function<void()> fn) {
    std::lock_guard<std::mutex> g(mu_);
    Key key{when, next_id_++};
    bool earliest = timers_.empty() || key < timers_.begin()->first;
    timers_.emplace(key, std::move(fn));
    if (earliest) cv_.notify_one();
    return key;
  }

  void Remove(const Key& key) {
    std::function<void()> fn;  // destroyed outside the lock: it may own a context
    std::lock_guard<std::mutex> g(mu_);
    auto it = timers_.find(key);
    if (it == timers_.end()) return;
    fn = std::move(it->second);
    timers_.erase(it);
  }

 private:
  TimerQueue() {
    std::thread([this] { Loop(); }).detach();
  }

  void Loop() {
    std::unique_lock<std::mutex> lk(mu_);
    for (;;) {
      if (timers_.empty()) {
        cv_.wait(lk);
        continue;
      }
      auto it = timers_.begin();
      // A copy: the entry may be removed while this thread waits unlocked.
      const Clock::time_point next = it->first.first;
      if (Clock::now() < next) {
        cv_.wait_until(lk, next);
        continue;
      }
      std::function<void()> fn = std::move(it->second);
      timers_.erase(it);
      lk.unlock();
      fn();
      fn = nullptr;
      lk.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::map<Key, std::function<void()>> timers_;
  std::uint64_t next_id_ = 0;
};

}  // namespace

namespace detail {

// A function to run when a context ends, until it is withdrawn.
struct AfterEntry {
  std::mutex mu;         // held while the function runs
  bool settled = false;  // ran, or was withdrawn; guarded by mu
  std::function<void()> f;

  void Run() {
    std::lock_guard<std::mutex> g(mu);
    if (settled) return;
    settled = true;
    f();
  }
};

struct ContextState {
  explicit ContextState(bool never_ends) : never_ends(never_ends) {}

  ~ContextState() {
    if (timer) TimerQueue::Get().Remove(*timer);
    if (parent) parent->RemoveChild(id_in_parent);
  }

  void RemoveChild(std::uint64_t id) {
    std::lock_guard<std::mutex> g(mu);
    children.erase(id);
  }

  void Cancel(const Error& why) {
    std::unordered_map<std::uint64_t, std::weak_ptr<ContextState>> kids;
    std::unordered_map<std::uint64_t, std::shared_ptr<AfterEntry>> funcs;
    std::optional<TimerQueue::Key> t;
    {
      std::lock_guard<std::mutex> g(mu);
      if (done.load(std::memory_order_relaxed)) return;
      // All three views of the end agree from here on: whoever sees the
      // channel closed or Done() true also gets the error. Done() turns
      // true before the channel closes, so that a task the close wakes
      // never finds the context still running (were this thread held up
      // between the two, it would, for as long as it is held up).
      err = why;
      done.store(true, std::memory_order_release);
      done_chan.Close();
      kids.swap(children);
      funcs.swap(after);
      t.swap(timer);
    }
    cv.notify_all();
    for (auto& [id, entry] : funcs) entry->Run();
    if (t) TimerQueue::Get().Remove(*t);
    for (auto& [id, weak] : kids) {
      if (auto kid = weak.lock()) kid->Cancel(why);
    }
    // An ended child has nothing more to hear from its parent; dropping it here
    // keeps long-lived parents from collecting short-lived children.
    if (parent) parent->RemoveChild(id_in_parent);
  }

  const bool never_ends;
  // Kept alive by its children so that a grandchild still hears about its
  // grandparent ending when the middle handle is gone.
  std::shared_ptr<ContextState> parent;
  std::uint64_t id_in_parent = 0;
  std::optional<Clock::time_point> deadline;
  Chan<Unit> done_chan;

  // Taken before done_chan's mutex, never while holding any channel's.
  std::mutex mu;
  std::condition_variable cv;
  std::atomic<bool> done{false};
  Error err;                                                                // guarded by mu
  std::uint64_t next_child_id = 0;                                          // guarded by mu
  std::unordered_map<std::uint64_t, std::weak_ptr<ContextState>> children;  // guarded by mu
  std::optional<TimerQueue::Key> timer;                                     // guarded by mu
  std::unordered_map<std::uint64_t, std::shared_ptr<AfterEntry>> after;     // guarded by mu
};

}  // namespace detail

// The process-wide values below are never destroyed: detached tasks may still
// use them while static destructors run at exit.

const Error& Canceled() {
  static const Error* e = new Error(Error::New("context canceled"));
  return *e;
}

const Error& DeadlineExceeded() {
  static const Error* e = new Error(Error::New("context deadline exceeded"));
  return *e;
}

Context Context::Background() {
  static const auto* s =
      new std::shared_ptr<detail::ContextState>(std::make_shared<detail::ContextState>(true));
  return Context(*s);
}

bool Context::Done() const {
  return s_->done.load(std::memory_order_acquire);
}

Error Context::Err() const {
  std::lock_guard<std::mutex> g(s_->mu);
  return s_->err;
}

void Context::Wait() const {
  std::unique_lock<std::mutex> lk(s_->mu);
  s_->cv.wait(lk, [this] { return s_->done.load(std::memory_order_relaxed); });
}

bool Context::WaitFor(std::chrono::nanoseconds d) const {
  std::unique_lock<std::mutex> lk(s_->mu);
  return s_->cv.wait_for(lk, d, [this] { return s_->done.load(std::memory_order_relaxed); });
}

Chan<Unit> Context::DoneChan() const {
  return s_->done_chan;
}

std::optional<Clock::time_point> Context::Deadline() const {
  return s_->deadline;
}

bool Context::NeverEnds() const {
  return s_->never_ends;
}

namespace {

// A child of `parent`, registered so that it ends when the parent does.
std::shared_ptr<detail::ContextState> NewChild(const std::shared_ptr<detail::ContextState>& parent,
                                               std::optional<Clock::time_point> deadline) {
  auto child = std::make_shared<detail::ContextState>(false);
  child->deadline = parent->deadline;
  if (deadline && (!child->deadline || *deadline < *child->deadline)) child->deadline = deadline;
  if (parent->never_ends) return child;

  Error ended;
  {
    std::lock_guard<std::mutex> g(parent->mu);
    if (parent->done.load(std::memory_order_relaxed)) {
      ended = parent->err;
    } else {
      child->parent = parent;
      child->id_in_parent = parent->next_child_id++;
      parent->children.emplace(child->id_in_parent, child);
    }
  }
  if (ended) child->Cancel(ended);
  return child;
}

CancelFunc CancelOf(const std::shared_ptr<detail::ContextState>& s) {
  return [s] { s->Cancel(Canceled()); };
}

}  // namespace

std::pair<Context, CancelFunc> WithCancel(const Context& parent) {
  auto child = NewChild(parent.s_, std::nullopt);
  return {Context(child), CancelOf(child)};
}

std::pair<Context, CancelFunc> WithTimeout(const Context& parent, std::chrono::nanoseconds d) {
  const auto when = Clock::now() + d;
  auto child = NewChild(parent.s_, when);
  // A parent that ends sooner makes a timer of our own pointless.
  if (child->deadline != when) return {Context(child), CancelOf(child)};
  if (d <= std::chrono::nanoseconds::zero()) {
    child->Cancel(DeadlineExceeded());
    return {Context(child), CancelOf(child)};
  }
  std::weak_ptr<detail::ContextState> weak = child;
  auto key = TimerQueue::Get().Add(when, [weak] {
    if (auto s = weak.lock()) s->Cancel(DeadlineExceeded());
  });
  bool ended;
  {
    std::lock_guard<std::mutex> g(child->mu);
    ended = child->done.load(std::memory_order_relaxed);
    if (!ended) child->timer = key;
  }
  if (ended) TimerQueue::Get().Remove(key);  // the parent ended meanwhile
  return {Context(child), CancelOf(child)};
}

StopFunc AfterFunc(const Context& ctx, std::function<void()> f) {
  if (ctx.NeverEnds()) return [] { return true; };
  auto entry = std::make_shared<detail::AfterEntry>();
  entry->f = std::move(f);
  const std::shared_ptr<detail::ContextState>& s = ctx.s_;
  std::uint64_t id = 0;
  bool ended;
  {
    std::lock_guard<std::mutex> g(s->mu);
    ended = s->done.load(std::memory_order_relaxed);
    if (!ended) {
      id = s->next_child_id++;
      s->after.emplace(id, entry);
    }
  }
  if (ended) entry->Run();
  std::weak_ptr<detail::ContextState> weak = s;
  return [weak, entry, id] {
    bool withdrawn;
    {
      std::lock_guard<std::mutex> g(entry->mu);
      withdrawn = !entry->settled;
      entry->settled = true;
    }
    if (auto state = weak.lock()) {
      std::lock_guard<std::mutex> g(state->mu);
      state->after.erase(id);
    }
    return withdrawn;
  };
}

}  // namespace vmwp::runtime
