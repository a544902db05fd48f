#include "runtime/chan.h"

#include <algorithm>
#include <functional>
#include <random>
#include <thread>
#include <vector>

namespace vmwp::runtime::detail {

// Lock order: a channel's mutex first, then at most one waiter's mutex. A
// waiter's mutex is never held while taking a channel's mutex, and several
// channels are always locked in address order.
struct Ops {
  // Completes the first live waiter of `q` with `act(entry)`; entries whose
  // waiter already completed elsewhere are dropped on the way.
  template <class Act>
  static bool CompleteFirst(std::deque<Entry>& q, Act act) {
    while (!q.empty()) {
      Entry e = q.front();
      q.pop_front();
      std::lock_guard<std::mutex> g(e.waiter->mu);
      if (e.waiter->fired != -1) continue;
      act(e);
      e.waiter->fired = e.index;
      e.waiter->cv.notify_one();
      return true;
    }
    return false;
  }

  static bool TryRecvLocked(ChanBase& c, void* dst, bool* closed) {
    if (c.Buffered() > 0) {
      c.Pop(dst);
      // Room again: the longest-waiting sender's value moves into the buffer.
      CompleteFirst(c.sendq_, [&](const Entry& e) { c.Push(e.slot); });
      return true;
    }
    if (CompleteFirst(c.sendq_, [&](const Entry& e) { c.Transfer(e.slot, dst); })) return true;
    if (c.closed_) {
      *closed = true;
      return true;
    }
    return false;
  }

  static bool TrySendLocked(ChanBase& c, const Op& op, bool* closed) {
    if (c.closed_) {
      *closed = op.fail_on_close;
      return op.fail_on_close;
    }
    if (CompleteFirst(c.recvq_, [&](const Entry& e) { c.Transfer(op.slot, e.slot); })) return true;
    if (c.Buffered() < c.capacity_) {
      c.Push(op.slot);
      return true;
    }
    return false;
  }

  static void Enqueue(ChanBase& c, const Op& op, Waiter* w, int index) {
    if (op.send && c.closed_) return;  // a select's send on a closed channel never completes
    (op.send ? c.sendq_ : c.recvq_).push_back(Entry{w, index, op.slot, op.fail_on_close});
  }

  static void Dequeue(ChanBase& c, Waiter* w) {
    auto mine = [w](const Entry& e) { return e.waiter == w; };
    std::erase_if(c.recvq_, mine);
    std::erase_if(c.sendq_, mine);
  }

  static std::mutex& Mu(ChanBase& c) { return c.mu_; }
};

void ChanBase::Close() {
  std::lock_guard<std::mutex> g(mu_);
  if (closed_) return;
  closed_ = true;
  auto wake = [](std::deque<Entry>& q, bool senders) {
    for (const Entry& e : q) {
      // A select's send stays waiting on its other cases.
      if (senders && !e.fail_on_close) continue;
      std::lock_guard<std::mutex> wg(e.waiter->mu);
      if (e.waiter->fired != -1) continue;
      e.waiter->fired = e.index;
      e.waiter->closed = true;
      e.waiter->cv.notify_one();
    }
    q.clear();
  };
  wake(recvq_, false);
  wake(sendq_, true);
}

bool ChanBase::Closed() const {
  std::lock_guard<std::mutex> g(mu_);
  return closed_;
}

std::size_t ChanBase::Size() const {
  std::lock_guard<std::mutex> g(mu_);
  return Buffered();
}

namespace {

// Holds the mutexes of a wait's channels, each once, taken in address order.
class ChanLocks {
 public:
  explicit ChanLocks(std::span<Op> ops) {
    chans_.reserve(ops.size());
    for (const Op& op : ops) chans_.push_back(op.chan);
    std::sort(chans_.begin(), chans_.end(), std::less<ChanBase*>());
    chans_.erase(std::unique(chans_.begin(), chans_.end()), chans_.end());
  }
  void Lock() {
    for (ChanBase* c : chans_) Ops::Mu(*c).lock();
  }
  void Unlock() {
    for (auto it = chans_.rbegin(); it != chans_.rend(); ++it) Ops::Mu(**it).unlock();
  }
  const std::vector<ChanBase*>& chans() const { return chans_; }

 private:
  std::vector<ChanBase*> chans_;
};

std::minstd_rand& Rng() {
  thread_local std::minstd_rand rng(std::random_device{}() ^
                                    std::hash<std::thread::id>{}(std::this_thread::get_id()));
  return rng;
}

}  // namespace

Outcome Run(std::span<Op> ops, std::optional<std::chrono::steady_clock::time_point> deadline,
            bool poll_only) {
  // Polling in a random order makes every ready operation equally likely to win.
  std::vector<int> order(ops.size());
  for (std::size_t i = 0; i < ops.size(); ++i) order[i] = static_cast<int>(i);
  if (order.size() > 1) std::shuffle(order.begin(), order.end(), Rng());

  ChanLocks locks(ops);
  locks.Lock();
  for (int i : order) {
    bool closed = false;
    const Op& op = ops[i];
    bool done = op.send ? Ops::TrySendLocked(*op.chan, op, &closed)
                        : Ops::TryRecvLocked(*op.chan, op.slot, &closed);
    if (done) {
      locks.Unlock();
      return Outcome{i, closed};
    }
  }
  if (poll_only) {
    locks.Unlock();
    return Outcome{-1, false};
  }

  Waiter w;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    Ops::Enqueue(*ops[i].chan, ops[i], &w, static_cast<int>(i));
  }
  locks.Unlock();

  Outcome out{-1, false};
  {
    std::unique_lock<std::mutex> lk(w.mu);
    auto fired = [&w] { return w.fired != -1; };
    if (!deadline) {
      w.cv.wait(lk, fired);
    } else if (!w.cv.wait_until(lk, *deadline, fired)) {
      // Marks the wait completed so nobody hands it a value from now on.
      w.fired = static_cast<int>(ops.size());
    }
    if (w.fired < static_cast<int>(ops.size())) out = Outcome{w.fired, w.closed};
  }

  // Whoever completed the wait did so under a channel mutex, so once every
  // channel has been locked here nobody refers to `w` any more.
  locks.Lock();
  for (ChanBase* c : locks.chans()) Ops::Dequeue(*c, &w);
  locks.Unlock();
  return out;
}

}  // namespace vmwp::runtime::detail
