#include "hosts/version_cache.h"

#include <utility>

#include "runtime/sprintf.h"

namespace vmwp::hosts {

VersionCache::VersionCache(Clock now, const CollectionPolicy& policy)
    : now_(std::move(now)),
      keepVersion_(policy.keepVersion),
      keepFailure_(policy.keepVersionFailure) {}

runtime::Result<std::string> VersionCache::Get(const std::string& address, const Check& check) {
  {
    std::lock_guard lock(mu_);
    auto it = entries_.find(address);
    if (it != entries_.end()) {
      const auto age = now_() - it->second.at;
      if (!it->second.failure && age < keepVersion_) return it->second.version;
      if (it->second.failure && age < keepFailure_) {
        return runtime::Errorf(
            "%v (the last check, %ds ago; the host is asked again %ds after it)",
            it->second.failure, std::chrono::duration_cast<std::chrono::seconds>(age).count(),
            static_cast<long long>(
                std::chrono::duration_cast<std::chrono::seconds>(keepFailure_).count()));
      }
    }
  }
  // Checked outside the lock: a slow host holds up no other host's check.
  runtime::Result<std::string> got = check();
  std::lock_guard lock(mu_);
  Entry& e = entries_[address];
  e.at = now_();
  e.version = got.ok() ? *got : std::string();
  e.failure = got.ok() ? runtime::Error() : got.error();
  return got;
}

}  // namespace vmwp::hosts
