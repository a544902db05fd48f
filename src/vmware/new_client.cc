#include "vmware/new_client.h"

#include "logger/logger.h"
#include "runtime/sprintf.h"
#include "vmware/modern_client.h"
#include "vmware/session_open.h"
#include "vmware/tls_config.h"
#include "vmware/vcenter_client.h"
#include "vmware/version.h"

namespace vmwp::vmware {

namespace {

// The host as it may appear in a log line: no password, and no user name
// either, since log files travel further than the host list does.
model::Host Loggable(model::Host host) {
  // The parameter is a copy, so blanking it leaves the caller's host, whose credentials the login
  // still needs, untouched.
  host.Password.clear();
  if (!host.Username.empty()) host.Username = "****";
  return host;
}

// Whether the endpoint is a vCenter: what its session says when one can
// be had now (a host configured directly may be a vCenter), else what the
// host list says. The login this costs is the endpoint's first, which
// every later client of the endpoint shares.
bool IsVCenter(const runtime::Context& ctx, Endpoint& endpoint, const model::Host& host) {
  runtime::Result<std::shared_ptr<vim::Session>> session = endpoint.Session(ctx, host);
  if (session.ok()) return (*session)->content().IsVCenter();
  // A refusal or an endpoint that does not answer is the endpoint's to
  // tell, once; the client comes up without a session.
  if (!IsEndpointError(session.error())) {
    logger::Get()->Debug(logger::kNoTxid, "no session for host %q yet: %v", host.Address,
                         session.error());
  }
  return endpoint.id().vcenter;
}

// An address that makes no URL can never be logged in to.
runtime::Error CheckURL(const model::Host& host, const Endpoint& endpoint) {
  auto url = getAPIPath(endpoint.id().address, host.Username, host.Password);
  return url.ok() ? runtime::Error() : url.error();
}

}  // namespace

runtime::Result<std::shared_ptr<ModernClientService>> newModernClientService(
    const runtime::Context& ctx, const model::Host& host, std::shared_ptr<Endpoint> endpoint,
    SessionExpiryQueue /*expiry*/) {
  if (runtime::Error err = CheckURL(host, *endpoint)) return err;
  const bool vcenter = IsVCenter(ctx, *endpoint, host);
  return std::shared_ptr<ModernClientService>(
      std::make_shared<modernClient>(std::move(endpoint), ctx, host, vcenter));
}

runtime::Result<std::shared_ptr<ModernClientService>> newVCenterClient(
    const runtime::Context& ctx, const model::Host& host, std::shared_ptr<Endpoint> endpoint,
    SessionExpiryQueue /*expiry*/) {
  if (runtime::Error err = CheckURL(host, *endpoint)) return err;
  const bool vcenter = IsVCenter(ctx, *endpoint, host);
  auto inner = std::make_shared<modernClient>(std::move(endpoint), ctx, host, vcenter);
  return std::shared_ptr<ModernClientService>(std::make_shared<vCenterClient>(std::move(inner)));
}

Newclient::Newclient(std::shared_ptr<Endpoints> endpoints)
    : endpoints_(endpoints ? std::move(endpoints)
                           : std::make_shared<Endpoints>(RealSessions(), logger::Get())) {}

runtime::Result<std::shared_ptr<Client>> Newclient::NewClient(const runtime::Context& ctx,
                                                              const model::Host& host,
                                                              SessionExpiryQueue expiry) const {
  logger::Get()->Debug(logger::kNoTxid, "NewClient vmware host %+v", Loggable(host));
  if (!host.VCenterIP.empty()) {
    // The vCenter speaks for its hosts: their own API version does not matter.
    auto client = newVCenterClient(ctx, host, endpoints_->Of(host), std::move(expiry));
    if (!client.ok()) return client.error();
    return std::shared_ptr<Client>(std::move(client).value());
  }
  auto version = getHostVersion(ctx, ConfiguredTls(), host.Address);
  if (!version.ok()) return runtime::Errorf("failed to detect API version: %w", version.error());
  for (const auto& [range, factory] : FactoryTable()) {
    if (!range.match(*version)) continue;
    logger::Get()->Debug(logger::kNoTxid, "detected version %.1f for host %q", *version,
                         host.Address);
    auto client = factory(ctx, host, endpoints_->Of(host), std::move(expiry));
    if (!client.ok()) return client.error();
    return std::shared_ptr<Client>(std::move(client).value());
  }
  return runtime::Errorf("unsupported ESXi API version %.1f", *version);
}

}  // namespace vmwp::vmware
