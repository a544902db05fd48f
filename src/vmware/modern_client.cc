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
#include "vmware/tls_config.h"

namespace vmwp::vmware {

namespace {

namespace rm = resourceModel::vmware;

// How long a host index read for one mapping serves the next ones: the
// mappings of a vCenter's hosts come one after another in a run and read
// it once between them.
constexpr std::chrono::seconds kIndexFresh{5};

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

// A view of every object of `types` under the root folder, handed to
// `use`, and destroyed after it (`destroying` is logged first).
runtime::Error ThroughRootView(
    const runtime::Context& ctx, const vim::Session& session, const std::vector<std::string>& types,
    const char* destroying,
    const std::function<runtime::Error(const vim::ManagedObjectReference&)>& use) {
  auto view = vim::CreateContainerView(ctx, session, session.content().rootFolder, types, true);
  if (!view.ok()) return view.error();
  runtime::Error used = use(*view);
  logger::Get()->Debug(logger::kNoTxid, destroying);
  log::OnError(vim::DestroyView(ctx, session, *view));
  return used;
}

}  // namespace

modernClient::modernClient(std::shared_ptr<Endpoint> endpoint, runtime::Context ctx,
                           model::Host host, bool vcenter)
    : endpoint_(std::move(endpoint)),
      ctx_(std::move(ctx)),
      host_(std::move(host)),
      vcenter_(vcenter),
      address_(host_.VCenterIP.empty() ? std::string() : host_.Address) {
  // The address was checked when the endpoint's URL was first built.
  if (auto url = vim::ParseEndpoint("https://" + endpoint_->id().address + "/sdk"); url.ok()) {
    url_ = *url;
  }
}

runtime::Result<std::shared_ptr<vim::Session>> modernClient::session() const {
  runtime::Result<std::shared_ptr<vim::Session>> got = endpoint_->Session(ctx_, host_);
  if (got.ok()) {
    std::lock_guard lock(lastMu_);
    last_ = *got;
  }
  return got;
}

template <class T>
runtime::Result<T> modernClient::withSession(
    const std::function<runtime::Result<T>(const vim::Session&)>& call) const {
  std::shared_ptr<vim::Session> used;
  return OnceMoreIfSessionLost<T>(
      [&]() -> runtime::Result<T> {
        runtime::Result<std::shared_ptr<vim::Session>> session = this->session();
        if (!session.ok()) return session.error();
        used = std::move(session).value();
        return call(*used);
      },
      // Every user of the endpoint that met the loss reports it; the
      // endpoint logs in once for all of them.
      [&] { endpoint_->Lost(*used); });
}

std::shared_ptr<vim::Session> modernClient::GetVmw() const {
  runtime::Result<std::shared_ptr<vim::Session>> now = session();
  if (now.ok()) return std::move(now).value();
  // What the server told at login (its about information, the root
  // folder) does not change while it is away.
  std::lock_guard lock(lastMu_);
  return last_;
}

runtime::Result<std::vector<vim::types::HostSystem>> modernClient::GetHostInfo(
    const std::vector<std::string>& kinds, const std::vector<std::string>& paths) const {
  using Hosts = std::vector<vim::types::HostSystem>;
  return withSession<Hosts>([&](const vim::Session& session) -> runtime::Result<Hosts> {
    Hosts hosts;
    runtime::Error err = ThroughRootView(
        ctx_, session, {"HostSystem"}, "vmware: GetHostInfo - destroying view",
        [&](const vim::ManagedObjectReference& view) {
          logger::Get()->Info(logger::kNoTxid, "vmware: retrieving information about host %q",
                              Host());
          return RetrieveThroughView(ctx_, session, view, kinds, paths, DecodeInto(&hosts));
        });
    if (err) return err;
    return hosts;
  });
}

runtime::Result<std::vector<vim::types::HostSystem>> modernClient::GetHostSystems(
    const std::vector<vim::ManagedObjectReference>& refs,
    const std::vector<std::string>& paths) const {
  using Hosts = std::vector<vim::types::HostSystem>;
  return withSession<Hosts>([&](const vim::Session& session) -> runtime::Result<Hosts> {
    auto result = vim::RetrieveMany(ctx_, session, refs, "HostSystem", paths);
    if (!result.ok()) return result.error();
    return DecodeObjects<vim::types::HostSystem>(*result);
  });
}

runtime::Result<std::vector<rm::VirtualMachine>> modernClient::GetVirtualMachines(
    const std::optional<vim::ManagedObjectReference>& host) const {
  using Vms = std::vector<rm::VirtualMachine>;
  return withSession<Vms>([&](const vim::Session& session) -> runtime::Result<Vms> {
    // Each guest is converted as it arrives: only the converted records
    // grow with the inventory.
    Vms vms;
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
      if (runtime::Error err = vim::RetrieveEach(ctx_, session, spec, {}, convert)) return err;
      return vms;
    }
    runtime::Error err = ThroughRootView(
        ctx_, session, {"VirtualMachine"}, "vmware: GetVM - destroying view",
        [&](const vim::ManagedObjectReference& view) {
          logger::Get()->Info(logger::kNoTxid, "vmware: retrieving information about VMs from %q",
                              Host());
          return RetrieveThroughView(ctx_, session, view, {"VirtualMachine"}, paths, convert);
        });
    if (err) return err;
    return vms;
  });
}

runtime::Result<std::shared_ptr<const HostIndex>> modernClient::GetHostIndex(
    const std::function<runtime::Result<HostIndex>()>& read) const {
  using Index = std::shared_ptr<const HostIndex>;
  return withSession<Index>([&](const vim::Session& session) -> runtime::Result<Index> {
    return endpoint_->Index(ctx_, session, std::chrono::steady_clock::now() - kIndexFresh, read);
  });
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
  server.GUID = GetGUID();
  server.UUID = GetUuid();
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
