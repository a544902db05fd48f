#include "hosts/busy_hosts.h"

namespace vmwp::hosts {

BusyHosts::BusyHosts(Clock now, const CollectionPolicy& policy)
    : now_(std::move(now)), warnAfter_(policy.warnBusyAfter) {}

std::optional<BusyHosts::Busy> BusyHosts::Begin(const std::string& kind, const std::string& host) {
  const auto now = now_();
  std::lock_guard lock(mu_);
  auto [it, begun] = busy_.try_emplace({kind, host}, Entry{now});
  if (begun) return std::nullopt;
  Entry& e = it->second;
  const auto since = now - e.began;
  const bool warn = !e.warned && since >= warnAfter_;
  if (warn) e.warned = true;
  return Busy{since, warn};
}

void BusyHosts::End(const std::string& kind, const std::string& host) {
  std::lock_guard lock(mu_);
  busy_.erase({kind, host});
}

}  // namespace vmwp::hosts
