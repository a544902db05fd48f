#include "vmware/metrics.h"

#include "runtime/sprintf.h"
#include "util/resolve_host.h"
#include "vim/property_collector.h"
#include "vim/types/decoder.h"
#include "vim/view.h"
#include "vmware/decode_objects.h"
#include "vmware/host_names.h"
#include "vmware/session_open.h"
#include "vmware/tls_config.h"

namespace vmwp::vmware {

namespace {

// The bound of the logout of a credential check's session.
constexpr std::chrono::seconds kLogoutTimeout{10};

}  // namespace

runtime::Result<std::shared_ptr<vim::Session>> metrics::NewClient(const runtime::Context& ctx,
                                                                  const model::Host& host) const {
  const std::string& address = host.VCenterIP.empty() ? host.Address : host.VCenterIP;
  auto url = getAPIPath(address, host.Username, host.Password);
  if (!url.ok()) {
    return runtime::Errorf(
        "Unable to parse url of IP %v vcenterIP %v ,password and username not shown because of "
        "security reasons and the error is %v",
        host.Address, host.VCenterIP, url.error());
  }
  auto session = vim::Session::Connect(ctx, *url, ConfiguredTls());
  if (!session.ok()) {
    return runtime::Errorf(
        "failed to create vmware client for host with IP : %s vcenterIP %v, "
        "error is %w",
        host.Address, host.VCenterIP, session.error());
  }
  return std::move(session).value();
}

namespace {

// Every host system the session sees, with `paths`.
runtime::Result<std::vector<vim::types::HostSystem>> EveryHostSystem(
    const runtime::Context& ctx, const vim::Session& session,
    const std::vector<std::string>& paths) {
  auto view =
      vim::CreateContainerView(ctx, session, session.content().rootFolder, {"HostSystem"}, true);
  if (!view.ok()) return view.error();
  vim::PropertyFilterSpec spec;
  spec.propSet.push_back(vim::PropertiesOf("HostSystem", paths));
  spec.objectSet.push_back(vim::ViewObjectSpec(*view));
  std::vector<vim::types::HostSystem> hosts;
  runtime::Error retrieved = vim::RetrieveEach(ctx, session, spec, {}, DecodeInto(&hosts));
  // The view goes whatever the retrieval gave; a failed destroy is the
  // call's error, as the server may be in trouble.
  runtime::Error destroyed = vim::DestroyView(ctx, session, *view);
  if (retrieved) return retrieved;
  if (destroyed) return destroyed;
  return hosts;
}

}  // namespace

runtime::Result<HostIndex> metrics::IndexHostSystems(const runtime::Context& ctx,
                                                     const vim::Session& session) const {
  HostIndex index;
  if (!session.content().IsVCenter()) return index;
  index.vcenter = true;
  auto networks = EveryHostSystem(ctx, session, {"config.network"});
  if (!networks.ok()) return networks.error();
  index.systems.reserve(networks->size());
  for (const vim::types::HostSystem& hs : *networks) index.systems.push_back(IndexEntry(hs));
  return index;
}

runtime::Result<std::vector<vim::types::HostSystem>> metrics::PickedHostSystems(
    const runtime::Context& ctx, const vim::Session& session, const HostIndex& index,
    const model::Host&, const std::vector<vim::ManagedObjectReference>& picked,
    const std::vector<std::string>& paths) const {
  // Through a vCenter, the callers keep the only host or those whose
  // addresses hold the configured one, which they can tell only from the
  // configuration. Reading `paths` of every host of the vCenter for each of
  // its hosts would cost the square of the hosts: the index picks them, and
  // `paths` are read of those alone.
  if (!index.vcenter || !PicksFromIndex(paths)) return EveryHostSystem(ctx, session, paths);
  // Decoded as they arrive: `picked` may be many hosts' systems, whose
  // configurations would otherwise be held as documents too.
  std::vector<vim::types::HostSystem> read;
  if (runtime::Error err = vim::RetrieveEach(
          ctx, session, vim::ObjectsSpec(picked, "HostSystem", paths), {}, DecodeInto(&read))) {
    return err;
  }
  // In the view's order, as the callers' first match depends on it.
  return vim::InOrderOf(picked, std::move(read),
                        [](const vim::types::HostSystem& hs) -> const vim::ManagedObjectReference& {
                          return hs.self;
                        });
}

runtime::Result<std::vector<vim::types::HostSystem>> metrics::HostSystems(
    const runtime::Context& ctx, const vim::Session& session, const model::Host& host,
    const std::vector<std::string>& paths) const {
  if (!session.content().IsVCenter() || !PicksFromIndex(paths))
    return EveryHostSystem(ctx, session, paths);
  auto index = IndexHostSystems(ctx, session);
  if (!index.ok()) return index.error();
  return PickedHostSystems(ctx, session, *index, host,
                           PickFromIndex(*index, util::MatchAddress(host.Address)), paths);
}

runtime::Result<int> metrics::MaxEventCollectors(const runtime::Context& ctx,
                                                 const vim::Session& session) const {
  const vim::ManagedObjectReference& manager = session.content().eventManager;
  if (manager.empty()) return runtime::Error::New("the endpoint has no event manager");
  auto result = vim::RetrieveOne(ctx, session, manager, {"maxCollector"});
  if (!result.ok()) return result.error();
  const pugi::xml_node value =
      result->objects.empty() ? pugi::xml_node() : result->objects.front().Get("maxCollector");
  if (!value) return runtime::Error::New("the event manager has no maxCollector");
  vim::types::Decoder d;
  const int32_t n = d.Int32(value);
  if (d.error()) return d.error();
  return static_cast<int>(n);
}

std::map<std::string, PerformanceSetter> metrics::PerformanceMetricsMap(double version) const {
  return vmware::PerformanceMetricsMap(version);
}

runtime::Result<std::map<std::string, std::string>> metrics::ValidateCredential(
    const Credential& credential) const {
  model::Host host;
  host.Address = credential.Address;
  host.Username = credential.Username;
  host.Password = credential.Password;
  auto [ctx, cancel] = runtime::WithCancel(runtime::Context::Background());
  auto session = NewClient(ctx, host);
  if (!session.ok()) {
    cancel();
    return session.error();
  }
  // Every host the endpoint manages, not only those of an address.
  auto hosts = EveryHostSystem(
      ctx, **session, {"summary", "runtime", "config", "hardware", "datastore", "vm", "network"});
  cancel();
  // A session of one check, which no endpoint keeps: logged out here, so
  // that checks leave nothing behind on the server.
  auto [outCtx, outCancel] = runtime::WithTimeout(runtime::Context::Background(), kLogoutTimeout);
  (void)(*session)->Logout(outCtx);
  outCancel();
  if (!hosts.ok()) return hosts.error();
  std::map<std::string, std::string> names;
  for (const vim::types::HostSystem& h : *hosts) {
    std::string name;
    if (h.summary && h.summary->config) name = h.summary->config->name;
    names[name] = GetNameByIPs(h);
  }
  return names;
}

}  // namespace vmwp::vmware
