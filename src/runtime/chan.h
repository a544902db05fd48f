// Channels: typed queues between tasks, with Go's semantics.
//
// A `Chan<T>` is a shared handle; copies refer to the same channel. Capacity 0
// is a true rendezvous: `Send` returns only after a receiver has taken the
// value. A closed channel still hands out its buffered values, then reports
// "closed" (nullopt) to every receiver; sends on it fail.
//
// Every blocking operation, including a whole `Select`, goes through one
// type-erased core (`detail::Run`): each channel has one mutex and two queues
// of waiting operations; a waiting operation is completed by whoever finds it
// first and claims its `Waiter`, so a value is handed over exactly once even
// when the waiter also sits on other channels.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>

#include "runtime/context.h"

namespace vmwp::runtime {

namespace detail {

// One blocking wait (a Send, a Recv or a Select). Whoever sets `fired` under
// `mu` has completed the wait; every other party must leave it alone.
struct Waiter {
  std::mutex mu;
  std::condition_variable cv;
  int fired = -1;       // index of the completed operation; -1 while waiting
  bool closed = false;  // the completed operation found its channel closed
};

// A waiting operation as queued on a channel.
struct Entry {
  Waiter* waiter;
  int index;
  void* slot;
  bool fail_on_close;
};

class ChanBase {
 public:
  explicit ChanBase(std::size_t capacity) : capacity_(capacity) {}
  virtual ~ChanBase() = default;
  ChanBase(const ChanBase&) = delete;
  ChanBase& operator=(const ChanBase&) = delete;

  void Close();
  bool Closed() const;
  std::size_t Capacity() const { return capacity_; }
  std::size_t Size() const;

 protected:
  // The typed buffer. `src` points at a T, `dst` at a std::optional<T>.
  virtual void Push(void* src) = 0;
  virtual void Pop(void* dst) = 0;
  virtual void Transfer(void* src, void* dst) = 0;
  virtual std::size_t Buffered() const = 0;

 private:
  friend struct Ops;
  mutable std::mutex mu_;
  const std::size_t capacity_;
  bool closed_ = false;
  std::deque<Entry> recvq_;
  std::deque<Entry> sendq_;
};

// One channel operation taking part in a wait. `slot` points at the value to
// send (a T) or at the place to receive into (a std::optional<T>).
struct Op {
  ChanBase* chan;
  bool send;
  void* slot;
  // A send that completes, unsuccessfully, when the channel is closed. When
  // false, a closed channel simply never accepts the send.
  bool fail_on_close;
};

struct Outcome {
  int index;    // the completed operation; -1 when the deadline passed or nothing was ready
  bool closed;  // that operation found its channel closed
};

// Completes exactly one of `ops`. When several are ready, each is chosen with
// equal probability. `poll_only` returns {-1} at once when none is ready;
// otherwise waits until one completes or `deadline` passes.
Outcome Run(std::span<Op> ops, std::optional<std::chrono::steady_clock::time_point> deadline,
            bool poll_only);

template <class T>
class ChanState final : public ChanBase {
 public:
  explicit ChanState(std::size_t capacity) : ChanBase(capacity) {}

 private:
  void Push(void* src) override { buf_.push_back(std::move(*static_cast<T*>(src))); }
  void Pop(void* dst) override {
    static_cast<std::optional<T>*>(dst)->emplace(std::move(buf_.front()));
    buf_.pop_front();
  }
  void Transfer(void* src, void* dst) override {
    static_cast<std::optional<T>*>(dst)->emplace(std::move(*static_cast<T*>(src)));
  }
  std::size_t Buffered() const override { return buf_.size(); }

  std::deque<T> buf_;
};

}  // namespace detail

// Operations are const: they act on the shared channel, not on the handle.
template <class T>
class Chan {
 public:
  explicit Chan(std::size_t capacity = 0)
      : state_(std::make_shared<detail::ChanState<T>>(capacity)) {}

  // Blocks until the value is taken (capacity 0) or buffered. False, with the
  // value not delivered, when the channel is or gets closed or `ctx` ends; a
  // context that has already ended wins over a ready channel.
  bool Send(T v, const Context& ctx = Context::Background()) const {
    if (ctx.Done()) return false;
    std::optional<Unit> ignored;
    Chan<Unit> done = ctx.NeverEnds() ? Chan<Unit>(nullptr) : ctx.DoneChan();
    detail::Op ops[2] = {{state_.get(), true, &v, true}, {done.Base(), false, &ignored, false}};
    auto out = detail::Run(std::span(ops, done.state_ ? 2 : 1), std::nullopt, false);
    return out.index == 0 && !out.closed;
  }

  // The next value; nullopt when the channel is closed and drained, or when
  // `ctx` ends first (an ended context wins over a ready channel).
  std::optional<T> Recv(const Context& ctx = Context::Background()) const {
    if (ctx.Done()) return std::nullopt;
    std::optional<T> v;
    std::optional<Unit> ignored;
    Chan<Unit> done = ctx.NeverEnds() ? Chan<Unit>(nullptr) : ctx.DoneChan();
    detail::Op ops[2] = {{state_.get(), false, &v, false}, {done.Base(), false, &ignored, false}};
    auto out = detail::Run(std::span(ops, done.state_ ? 2 : 1), std::nullopt, false);
    if (out.index != 0) return std::nullopt;
    return v;
  }

  // Sends only when a receiver is waiting or the buffer has room.
  bool TrySend(T v) const {
    detail::Op op{state_.get(), true, &v, true};
    auto out = detail::Run(std::span(&op, 1), std::nullopt, true);
    return out.index == 0 && !out.closed;
  }

  // Receives only when a value is buffered or a sender is waiting.
  std::optional<T> TryRecv() const {
    std::optional<T> v;
    detail::Op op{state_.get(), false, &v, false};
    detail::Run(std::span(&op, 1), std::nullopt, true);
    return v;
  }

  // Idempotent. Wakes every waiter: blocked senders fail, blocked receivers
  // get nullopt; values already buffered can still be received.
  void Close() const { state_->Close(); }
  bool Closed() const { return state_->Closed(); }
  std::size_t Capacity() const { return state_->Capacity(); }
  std::size_t Size() const { return state_->Size(); }

  // For Select: the type-erased channel behind this handle.
  detail::ChanBase* Base() const { return state_.get(); }

  friend bool operator==(const Chan& a, const Chan& b) { return a.state_ == b.state_; }

 private:
  template <class U>
  friend class Chan;
  explicit Chan(std::nullptr_t) {}

  std::shared_ptr<detail::ChanState<T>> state_;
};

}  // namespace vmwp::runtime
