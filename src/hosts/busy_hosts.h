// The hosts whose collection of a kind is still under way.
//
// A broadcaster's run waits for a host only a few seconds; a host that takes
// longer goes on in a task of its own. The next run of the same kind skips
// such a host instead of starting a second collection of it beside the
// first, so a host that does not answer costs each kind one collection at a
// time however many runs go by, and an events window is never read twice
// at once. Safe for concurrent use.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "hosts/collection_policy.h"

namespace vmwp::hosts {

class BusyHosts {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // A skip is worth a warning past the policy's warnBusyAfter.
  explicit BusyHosts(Clock now = std::chrono::steady_clock::now,
                     const CollectionPolicy& policy = {});

  // A host that is still busy with the kind.
  struct Busy {
    std::chrono::steady_clock::duration since;  // how long it has been busy
    bool warn;  // true once per busy spell, at the first skip past warnBusyAfter
  };
  // Marks `host` (whatever tells the hosts apart) busy with `kind` and
  // returns nothing, or, when it is busy with that kind already, changes
  // nothing and says for how long.
  std::optional<Busy> Begin(const std::string& kind, const std::string& host);
  // Ends what Begin marked.
  void End(const std::string& kind, const std::string& host);

 private:
  struct Entry {
    std::chrono::steady_clock::time_point began;
    bool warned = false;
  };
  const Clock now_;
  const std::chrono::nanoseconds warnAfter_;
  std::mutex mu_;
  std::map<std::pair<std::string, std::string>, Entry> busy_;  // by kind and host
};

}  // namespace vmwp::hosts
