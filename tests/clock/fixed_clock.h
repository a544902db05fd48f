// A clock for tests: answers Now and UTC with what the test set last.
#pragma once

#include <mutex>

#include "clock/clock.h"
#include "json/time.h"

namespace vmwp::clock::testing {

class FixedClock final : public Clock {
 public:
  explicit FixedClock(json::Time t) : t_(t) {}
  void Set(json::Time t) {
    std::lock_guard lock(m_);
    t_ = t;
  }
  json::Time Now() override {
    std::lock_guard lock(m_);
    return t_;
  }
  json::Time UTC() override { return Now(); }

 private:
  std::mutex m_;
  json::Time t_;
};

}  // namespace vmwp::clock::testing
