#include "vmware/new_client.h"

#include "logger/logger.h"
#include "runtime/sprintf.h"
#include "vmware/modern_client.h"
#include "vmware/session_open.h"
#include "vmware/standing_sessions.h"
#include "vmware/tls_config.h"
#include "vmware/vcenter_client.h"
#include "vmware/version.h"

namespace vmwp::vmware {

namespace {

// The host as it may appear in a log line: no password, and no user name
// either, since log files travel further than the host list does.
model::Host Loggable(model::Host host) {
  host.Password.clear();
  if (!host.Username.empty()) host.Username = "****";
  return host;
}

// The session every client of the endpoint and credentials shares, left to
// expire once the last of them lets go.
runtime::Result<std::shared_ptr<vim::Session>> standingSession(const runtime::Context& ctx,
                                                               const model::Host& host,
                                                               const std::string& connectAddress) {
  return SharedStandingSessions().Acquire(EndpointKey(host),
                                          [&]() -> runtime::Result<std::shared_ptr<vim::Session>> {
                                            auto session = getGOVClient(ctx, host, connectAddress);
                                            if (!session.ok()) return session.error();
                                            return std::move(session).value();
                                          });
}

}  // namespace

runtime::Result<std::shared_ptr<ModernClientService>> newModernClientService(
    const runtime::Context& ctx, const model::Host& host, SessionExpiryQueue expiry) {
  auto session = standingSession(ctx, host, host.Address);
  if (!session.ok()) return session.error();
  return std::shared_ptr<ModernClientService>(std::make_shared<modernClient>(
      std::move(session).value(), ctx, host.GUID, host.UUID, std::string(), std::move(expiry)));
}

runtime::Result<std::shared_ptr<ModernClientService>> newVCenterClient(const runtime::Context& ctx,
                                                                       const model::Host& host,
                                                                       SessionExpiryQueue expiry) {
  auto session = standingSession(ctx, host, host.VCenterIP);
  if (!session.ok()) return session.error();
  auto inner = std::make_shared<modernClient>(std::move(session).value(), ctx, host.GUID, host.UUID,
                                              host.Address, std::move(expiry));
  return std::shared_ptr<ModernClientService>(std::make_shared<vCenterClient>(std::move(inner)));
}

runtime::Result<std::shared_ptr<Client>> Newclient::NewClient(const runtime::Context& ctx,
                                                              const model::Host& host,
                                                              SessionExpiryQueue expiry) const {
  logger::Get()->Debug(logger::kNoTxid, "NewClient vmware host %+v", Loggable(host));
  if (!host.VCenterIP.empty()) {
    // The vCenter speaks for its hosts: their own API version does not matter.
    auto client = newVCenterClient(ctx, host, std::move(expiry));
    if (!client.ok()) return client.error();
    return std::shared_ptr<Client>(std::move(client).value());
  }
  auto version = getHostVersion(ctx, ConfiguredTls(), host.Address);
  if (!version.ok()) return runtime::Errorf("failed to detect API version: %w", version.error());
  for (const auto& [range, factory] : FactoryTable()) {
    if (!range.match(*version)) continue;
    logger::Get()->Debug(logger::kNoTxid, "detected version %.1f for host %q", *version,
                         host.Address);
    auto client = factory(ctx, host, std::move(expiry));
    if (!client.ok()) return client.error();
    return std::shared_ptr<Client>(std::move(client).value());
  }
  return runtime::Errorf("unsupported ESXi API version %.1f", *version);
}

}  // namespace vmwp::vmware
