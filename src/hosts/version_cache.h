// The API versions of the hosts as the kinds' runs check them. Without it
// every run of every kind asks each host its version before collecting: a
// quarter of the SOAP calls against a large vCenter, and, for a host that
// does not answer, the check's whole time limit in every run, which every
// other host of the run waits out. A version is kept for ten minutes; a
// failed check is kept for 30 s, so such a host costs the runs one check's
// limit per 30 s instead of every run's. Safe for concurrent use.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "runtime/error.h"

namespace vmwp::hosts {

class VersionCache {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  using Check = std::function<runtime::Result<std::string>()>;

  static constexpr std::chrono::minutes kKeepVersion{10};
  static constexpr std::chrono::seconds kKeepFailure{30};

  explicit VersionCache(Clock now = std::chrono::steady_clock::now);

  // The version text of the host at `address`: the one kept, or what
  // `check` answers now (and is then kept). A kept failure is returned
  // with how long ago it was seen.
  runtime::Result<std::string> Get(const std::string& address, const Check& check);

 private:
  struct Entry {
    std::chrono::steady_clock::time_point at;
    std::string version;
    runtime::Error failure;
  };
  const Clock now_;
  std::mutex mu_;
  std::map<std::string, Entry> entries_;  // guarded by mu_
};

}  // namespace vmwp::hosts
