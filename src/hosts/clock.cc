/*
 * Provides the pass-through clock, a single instance created on first use and shared by all
 * callers of RealClock.
 */
#include "hosts/clock.h"

namespace vmwp::hosts {

namespace {

class realClock final : public Clock {
 public:
  std::chrono::nanoseconds Wait(std::chrono::nanoseconds d) override { return d; }
};

}  // namespace

std::shared_ptr<Clock> RealClock() {
  static const std::shared_ptr<Clock> clock = std::make_shared<realClock>();
  return clock;
}

}  // namespace vmwp::hosts
