// The API versions of the hosts as the kinds' runs check them, a version
// kept for the policy's keepVersion and a failed check for its
// keepVersionFailure (hosts/collection_policy.h says why). Safe for
// concurrent use.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "hosts/collection_policy.h"
#include "runtime/error.h"

namespace vmwp::hosts {

class VersionCache {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  using Check = std::function<runtime::Result<std::string>()>;

  explicit VersionCache(Clock now = std::chrono::steady_clock::now,
                        const CollectionPolicy& policy = {});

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
  const std::chrono::nanoseconds keepVersion_;
  const std::chrono::nanoseconds keepFailure_;
  std::mutex mu_;
  std::map<std::string, Entry> entries_;  // guarded by mu_
};

}  // namespace vmwp::hosts
