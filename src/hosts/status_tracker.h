// What the plugin last reported of each host's state, so that a state is
// reported once when it changes and not again by every heartbeat or every
// rebuild of the managed hosts. Safe to use from every heartbeat at once.
#pragma once

#include <map>
#include <mutex>
#include <string>

namespace vmwp::hosts {

// A host's state as the heartbeat's health check shows it.
inline constexpr const char* kStateReachable = "poweredOn";

class StatusTracker {
 public:
  // True when `state` is news for the host `uuid` and is now its reported
  // state: it differs from the state last reported, or none was reported
  // yet and the host is not reachable (a host that is up from the start is
  // the expected case, not news).
  bool Report(const std::string& uuid, const std::string& state);

 private:
  std::mutex mu_;
  std::map<std::string, std::string> last_;  // guarded by mu_
};

}  // namespace vmwp::hosts
