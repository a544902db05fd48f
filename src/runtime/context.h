// Cancellation contexts: a Context tells a task when to stop.
//
// A context ends once, either because it was cancelled or because its
// deadline passed; every context derived from it ends with it, never the
// other way round. Handles are cheap to copy and refer to the same context.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "runtime/error.h"

namespace vmwp::runtime {

struct Unit {
  friend bool operator==(Unit, Unit) { return true; }
};

template <class T>
class Chan;

namespace detail {
struct ContextState;
}

// The errors a context ends with; compare with Error::Is.
const Error& Canceled();          // "context canceled"
const Error& DeadlineExceeded();  // "context deadline exceeded"

class Context {
 public:
  // The root of every context tree; it never ends.
  static Context Background();
  // Background(), so that members and locals start out usable.
  Context() : Context(Background()) {}

  bool Done() const;
  // Empty while running; Canceled() or DeadlineExceeded() once ended.
  Error Err() const;
  void Wait() const;
  // True when the context ended within `d`.
  bool WaitFor(std::chrono::nanoseconds d) const;
  // Closed when the context ends, for use in Select. Receive from it only.
  Chan<Unit> DoneChan() const;

  // When the context will end by itself at the latest, if ever.
  std::optional<std::chrono::steady_clock::time_point> Deadline() const;
  // True for contexts that cannot end (Background); lets waits skip them.
  bool NeverEnds() const;

 private:
  friend std::pair<Context, std::function<void()>> WithCancel(const Context& parent);
  friend std::pair<Context, std::function<void()>> WithTimeout(const Context& parent,
                                                               std::chrono::nanoseconds d);
  friend std::function<bool()> AfterFunc(const Context& ctx, std::function<void()> f);
  explicit Context(std::shared_ptr<detail::ContextState> s) : s_(std::move(s)) {}

  std::shared_ptr<detail::ContextState> s_;
};

// Ends the context it was made with. Idempotent and safe from any thread.
using CancelFunc = std::function<void()>;

// Withdraws an AfterFunc. True when that kept `f` from running; false when
// `f` ran or is running, in which case it has returned before this does.
using StopFunc = std::function<bool()>;

// Runs `f` once when `ctx` ends, on the thread that ends it (at once, on
// the caller's thread, if it has ended already). For waking a wait that
// cannot watch the context itself; `f` must be quick and must not block.
// After the stop function returns, `f` is not running and never will.
StopFunc AfterFunc(const Context& ctx, std::function<void()> f);

// A child that ends when `parent` ends or when the cancel function is called.
std::pair<Context, CancelFunc> WithCancel(const Context& parent);
// As WithCancel, and it also ends with DeadlineExceeded() after `d`.
std::pair<Context, CancelFunc> WithTimeout(const Context& parent, std::chrono::nanoseconds d);

}  // namespace vmwp::runtime

// DoneChan() hands out a channel; make it usable wherever contexts are.
#include "runtime/chan.h"  // IWYU pragma: export
