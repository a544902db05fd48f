#include "hosts/status_tracker.h"

namespace vmwp::hosts {

bool StatusTracker::Report(const std::string& uuid, const std::string& state) {
  std::lock_guard lock(mu_);
  auto [it, first] = last_.try_emplace(uuid, state);
  if (first) return state != kStateReachable;
  if (it->second == state) return false;
  it->second = state;
  return true;
}

}  // namespace vmwp::hosts
