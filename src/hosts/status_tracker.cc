/*
 * Decides whether a host's state is news and records it only once it was sent.
 */
#include "hosts/status_tracker.h"

namespace vmwp::hosts {

bool StatusTracker::Report(const std::string& uuid, const std::string& state,
                           const std::function<bool()>& send) {
  std::lock_guard lock(mu_);
  auto it = last_.find(uuid);
  const bool news = it == last_.end() ? state != kStateReachable : it->second != state;
  // Runs under mu_, so send must not call Report again.
  if (!news || !send()) return false;
  last_[uuid] = state;
  return true;
}

}  // namespace vmwp::hosts
