// Select: wait for whichever of several channel operations, context ends and
// one timer comes first, then run that case's function, Go's `select`.
//
//   Select()
//       .Recv(jobs, [&](std::optional<Job> j) { ... })   // nullopt: jobs closed
//       .Done(ctx, [&] { stop = true; })
//       .After(5s, [&] { ... })
//       .Wait();
//
// Exactly one case runs per Wait; when several are ready, each is chosen with
// equal probability. A send case whose channel is closed never becomes ready
// (its value cannot be delivered). A Select is built for one Wait.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "runtime/chan.h"
#include "runtime/context.h"

namespace vmwp::runtime {

class Select {
 public:
  Select() = default;
  Select(const Select&) = delete;
  Select& operator=(const Select&) = delete;

  template <class T>
  Select& Recv(Chan<T> ch, std::type_identity_t<std::function<void(std::optional<T>)>> fn) {
    cases_.push_back(std::make_unique<RecvCase<T>>(std::move(ch), std::move(fn)));
    return *this;
  }

  template <class T>
  Select& Send(Chan<T> ch, std::type_identity_t<T> v, std::function<void()> fn) {
    cases_.push_back(std::make_unique<SendCase<T>>(std::move(ch), std::move(v), std::move(fn)));
    return *this;
  }

  // Runs `fn` once `ctx` has ended.
  Select& Done(const Context& ctx, std::function<void()> fn);
  // Runs `fn` when nothing else completed within `d` of this call. One timer
  // per Select: a second After replaces the first.
  Select& After(std::chrono::nanoseconds d, std::function<void()> fn);
  // Runs `fn` when no other case is ready right away: Wait never blocks.
  Select& Default(std::function<void()> fn);

  void Wait();

 private:
  struct Case {
    virtual ~Case() = default;
    virtual detail::Op Op() = 0;
    virtual void Run() = 0;
  };

  template <class T>
  struct RecvCase final : Case {
    RecvCase(Chan<T> c, std::function<void(std::optional<T>)> f)
        : ch(std::move(c)), fn(std::move(f)) {}
    detail::Op Op() override { return {ch.Base(), false, &v, false}; }
    void Run() override {
      if (fn) fn(std::move(v));
    }
    Chan<T> ch;
    std::optional<T> v;
    std::function<void(std::optional<T>)> fn;
  };

  template <class T>
  struct SendCase final : Case {
    SendCase(Chan<T> c, T value, std::function<void()> f)
        : ch(std::move(c)), v(std::move(value)), fn(std::move(f)) {}
    detail::Op Op() override { return {ch.Base(), true, &v, false}; }
    void Run() override {
      if (fn) fn();
    }
    Chan<T> ch;
    T v;
    std::function<void()> fn;
  };

  std::vector<std::unique_ptr<Case>> cases_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  std::function<void()> on_timer_;
  bool has_default_ = false;
  std::function<void()> on_default_;
};

}  // namespace vmwp::runtime
