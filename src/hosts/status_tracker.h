// What the plugin last reported of each host's state, so that a state is
// reported once when it changes and not again by every heartbeat or every
// rebuild of the managed hosts. Safe to use from every heartbeat at once.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace vmwp::hosts {

// A host's state as the heartbeat's health check shows it.
inline constexpr const char* kStateReachable = "poweredOn";

class StatusTracker {
 public:
  // When `state` is news for the host `uuid`, calls `send` and, if that
  // succeeded, makes `state` the host's reported state; true when sent.
  // News is a state that differs from the one last reported, or, before any
  // report, a host that is not reachable (a host that is up from the start
  // is the expected case). A state that could not be sent stays news for
  // the next check. One report at a time, so a change is sent once even
  // when two heartbeats of a host see it.
  bool Report(const std::string& uuid, const std::string& state, const std::function<bool()>& send);

 private:
  std::mutex mu_;
  std::map<std::string, std::string> last_;  // guarded by mu_
};

}  // namespace vmwp::hosts
