#include "server/line_limit.h"

namespace vmwp::server {

bool LineLimit::Allow(Clock::time_point now, uint64_t* skipped) {
  std::lock_guard lock(mu_);
  if (written_ && now - last_ < interval_) {
    ++skipped_;
    return false;
  }
  written_ = true;
  last_ = now;
  *skipped = skipped_;
  skipped_ = 0;
  return true;
}

}  // namespace vmwp::server
