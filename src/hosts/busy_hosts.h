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

namespace vmwp::hosts {

class BusyHosts {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // How long a host is skipped before the skip is worth a warning.
  static constexpr std::chrono::minutes kWarnAfter{5};

  explicit BusyHosts(Clock now = std::chrono::steady_clock::now);

  // The one the broadcasters' facades share: a reload builds new facades,
  // and their runs must not begin a host that a run of an earlier facade
  // left collecting.
  static std::shared_ptr<BusyHosts> Process();

  // A host that is still busy with the kind.
  struct Busy {
    std::chrono::steady_clock::duration since;  // how long it has been busy
    bool warn;  // true once per busy spell, at the first skip past kWarnAfter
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
  std::mutex mu_;
  std::map<std::pair<std::string, std::string>, Entry> busy_;  // by kind and host
};

}  // namespace vmwp::hosts
