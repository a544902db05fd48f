#include "vmware/modern_client.h"

#include "log/on_error.h"
#include "logger/logger.h"
#include "runtime/sprintf.h"
#include "vim/filter_spec.h"
#include "vim/property_collector.h"
#include "vim/types/vm.h"
#include "vim/view.h"
#include "vmware/convert.h"
#include "vmware/decode_objects.h"
#include "vmware/health.h"
#include "vmware/standing_sessions.h"
#include "vmware/tls_config.h"

namespace vmwp::vmware {

namespace {

namespace rm = resourceModel::vmware;

constexpr std::string_view kNotAuthenticated = "The session is not authenticated";

// How long the notice of an expired session waits for the hosts service to
// take it. The service may be rebuilding the very hosts whose registration
// met the expired session (and be waiting for that registration), so the
// notice must not wait for good; a later call that meets the session gives
// it again.
constexpr std::chrono::seconds kExpiryNoticeWait{10};

// What the container view `view` shows, with `paths` of each of `kinds`,
// handed to `visit` object by object.
runtime::Error RetrieveThroughView(const runtime::Context& ctx, const vim::Session& session,
                                   const vim::ManagedObjectReference& view,
                                   const std::vector<std::string>& kinds,
                                   const std::vector<std::string>& paths,
                                   const vim::ObjectVisitor& visit) {
  vim::PropertyFilterSpec spec;
  for (const std::string& kind : kinds) spec.propSet.push_back(vim::PropertiesOf(kind, paths));
  spec.objectSet.push_back(vim::ViewObjectSpec(view));
  return vim::RetrieveEach(ctx, session, spec, {}, visit);
}

}  // namespace

modernClient::modernClient(std::shared_ptr<vim::Session> vmw, runtime::Context ctx,
                           std::string guid, std::string uuid, std::string address,
                           SessionExpiryQueue resetClientCh)
    : vmw_(std::move(vmw)),
      ctx_(std::move(ctx)),
      guid_(std::move(guid)),
      uuid_(std::move(uuid)),
      address_(std::move(address)),
      resetClientCh_(std::move(resetClientCh)) {
  // The session's URL was checked when the session was opened.
  if (auto endpoint = vim::ParseEndpoint(vmw_->url()); endpoint.ok()) url_ = *endpoint;
}

runtime::Result<std::vector<vim::types::HostSystem>> modernClient::GetHostInfo(
    const std::vector<std::string>& kinds, const std::vector<std::string>& paths) const {
  auto view =
      vim::CreateContainerView(ctx_, *vmw_, vmw_->content().rootFolder, {"HostSystem"}, true);
  if (!view.ok()) {
    if (view.error().Text().find(kNotAuthenticated) != std::string::npos) {
      // The clients that share the session go on with it until they are
      // replaced; their replacements log in anew.
      SharedStandingSessions().Expired(vmw_.get());
      // The hosts service replaces this client on the notice; a caller
      // whose context ends first gives up on telling it.
      auto [bounded, cancel] = runtime::WithTimeout(ctx_, kExpiryNoticeWait);
      const bool taken = resetClientCh_.Send(uuid_, bounded);
      cancel();
      if (!taken && !ctx_.Done()) {
        logger::Get()->Warn(logger::kNoTxid,
                            "vmware: the expired session of host %q was not taken up within %v; "
                            "the next call that meets it tells again",
                            Host(), kExpiryNoticeWait);
      }
    }
    return view.error();
  }
  logger::Get()->Info(logger::kNoTxid, "vmware: retrieving information about host %q", Host());
  std::vector<vim::types::HostSystem> hosts;
  runtime::Error retrieved =
      RetrieveThroughView(ctx_, *vmw_, *view, kinds, paths, DecodeInto(&hosts));
  logger::Get()->Debug(logger::kNoTxid, "vmware: GetHostInfo - destroying view");
  log::OnError(vim::DestroyView(ctx_, *vmw_, *view));
  if (retrieved) return retrieved;
  return hosts;
}

runtime::Result<std::vector<vim::types::HostSystem>> modernClient::GetHostSystems(
    const std::vector<vim::ManagedObjectReference>& refs,
    const std::vector<std::string>& paths) const {
  auto result = vim::RetrieveMany(ctx_, *vmw_, refs, "HostSystem", paths);
  if (!result.ok()) return result.error();
  return DecodeObjects<vim::types::HostSystem>(*result);
}

runtime::Result<std::vector<rm::VirtualMachine>> modernClient::GetVirtualMachines(
    const std::optional<vim::ManagedObjectReference>& host) const {
  // Each guest is converted as it arrives: only the converted records grow
  // with the inventory.
  std::vector<rm::VirtualMachine> vms;
  const vim::ObjectVisitor convert = [&vms](const vim::ObjectContent& object) -> runtime::Error {
    vim::types::VirtualMachine vm;
    if (runtime::Error err = DecodeObject(object, vm)) return err;
    vms.push_back(toVirtualMachine(vm));
    return {};
  };
  const std::vector<std::string> paths = {"summary", "config", "guest"};
  if (host) {
    // The host's guests as its "vm" property lists them when the
    // collector walks it: one call, and no view for the server to keep.
    logger::Get()->Info(logger::kNoTxid, "vmware: retrieving information about VMs of %s from %q",
                        host->value, Host());
    vim::PropertyFilterSpec spec;
    spec.propSet.push_back(vim::PropertiesOf("VirtualMachine", paths));
    spec.objectSet.push_back(vim::FollowSpec(*host, "vm"));
    if (runtime::Error err = vim::RetrieveEach(ctx_, *vmw_, spec, {}, convert)) return err;
    return vms;
  }
  auto view =
      vim::CreateContainerView(ctx_, *vmw_, vmw_->content().rootFolder, {"VirtualMachine"}, true);
  if (!view.ok()) return view.error();
  logger::Get()->Info(logger::kNoTxid, "vmware: retrieving information about VMs from %q", Host());
  runtime::Error retrieved =
      RetrieveThroughView(ctx_, *vmw_, *view, {"VirtualMachine"}, paths, convert);
  logger::Get()->Debug(logger::kNoTxid, "vmware: GetVM - destroying view");
  log::OnError(vim::DestroyView(ctx_, *vmw_, *view));
  if (retrieved) return retrieved;
  return vms;
}

runtime::Result<rm::Server> modernClient::BuildHostGuestMapping() const {
  auto hosts = GetHostInfo({"HostSystem"}, {"config", "summary", "vm"});
  if (!hosts.ok()) {
    return runtime::Errorf("failed to get host properties (%q): %w", Host(), hosts.error());
  }
  std::vector<rm::HostSystem> converted = convertHostSystems(*hosts, false);
  if (converted.empty()) return runtime::Error::New("no host information available");

  rm::Server server;
  server.IsVCenter = IsVC();
  server.GUID = guid_;
  server.UUID = uuid_;
  server.Product = converted.front().Product;
  server.Address = Host();
  server.Hosts = std::move(converted);

  auto vms = GetVirtualMachines(std::nullopt);
  if (!vms.ok()) {
    return runtime::Errorf("failed to get VM list from host %q: %w", Host(), vms.error());
  }
  // A direct session sees exactly one host: every guest is its guest.
  server.Hosts.front().VirtualMachines = std::move(vms).value();
  return server;
}

HealthResult modernClient::Health() const {
  return getHealth(ctx_, ConfiguredTls(), Host(), Host());
}

HealthResult modernClient::VCManagedHostHealth(const std::string& address) const {
  return getHealth(ctx_, ConfiguredTls(), Host(), address);
}

}  // namespace vmwp::vmware
