/*
 * Collects cases through chained calls, then Wait offers them to detail::Run as one list and calls
 * the function of the outcome.
 */
#include "runtime/select.h"

namespace vmwp::runtime {

Select& Select::Done(const Context& ctx, std::function<void()> fn) {
  // A context that cannot end would be a case that is never ready.
  if (ctx.NeverEnds()) return *this;
  return Recv(ctx.DoneChan(), [fn = std::move(fn)](std::optional<Unit>) {
    if (fn) fn();
  });
}

Select& Select::After(std::chrono::nanoseconds d, std::function<void()> fn) {
  deadline_ = std::chrono::steady_clock::now() + d;
  on_timer_ = std::move(fn);
  return *this;
}

Select& Select::Default(std::function<void()> fn) {
  has_default_ = true;
  on_default_ = std::move(fn);
  return *this;
}

void Select::Wait() {
  std::vector<detail::Op> ops;
  ops.reserve(cases_.size());
  // Ops keep the order of cases_, so the index Run reports finds its case. They also point into
  // the cases, which must stay put until Run returns.
  for (auto& c : cases_) ops.push_back(c->Op());
  detail::Outcome out = detail::Run(ops, deadline_, has_default_);
  if (out.index >= 0) {
    cases_[out.index]->Run();
  } else if (has_default_) {
    if (on_default_) on_default_();
  } else if (on_timer_) {
    on_timer_();
  }
}

}  // namespace vmwp::runtime
