#include "hosts/metrics_facade.h"

#include <charconv>
#include <utility>

#include "hosts/current_hosts.h"
#include "logger/registry.h"
#include "realtimeEvents/generation.h"
#include "util/host_values.h"
#include "vmware/host_names.h"

namespace vmwp::hosts {

namespace {

class registryWindows final : public RegistryWindows {
 public:
  runtime::Result<std::vector<model::Host>> HostsFromRegistry() override {
    return std::vector<model::Host>{};
  }
};

// The addresses of a host system, or nothing when it lacks the network
// information to tell.
std::optional<std::vector<std::string>> AddressesOf(const vim::types::HostSystem& hs) {
  if (!hs.config || !hs.config->network) return std::nullopt;
  return util::GetHostIPs(hs.config->network);
}

}  // namespace

runtime::Result<double> ParseVersion(const std::string& apiVersion) {
  if (apiVersion.size() < 2) {
    return runtime::Error::New("api version \"" + apiVersion + "\" is too short");
  }
  const std::string head = apiVersion.substr(0, 2);
  float v = 0;
  auto [end, ec] = std::from_chars(head.data(), head.data() + head.size(), v);
  if (ec != std::errc() || end != head.data() + head.size()) {
    return runtime::Error::New("strconv.ParseFloat: parsing \"" + head + "\": invalid syntax");
  }
  return static_cast<double>(v);
}

bool versionIsValid(double version) {
  return version >= 5 && version <= 9;
}

std::vector<const vim::types::HostSystem*> SelectRuleA(
    const std::vector<vim::types::HostSystem>& systems, const util::AddressMatch& match) {
  if (systems.size() == 1) return {&systems.front()};
  std::vector<const vim::types::HostSystem*> out;
  for (const auto& hs : systems) {
    auto ips = AddressesOf(hs);
    if (ips && match.Holds(*ips)) out.push_back(&hs);
  }
  return out;
}

std::vector<const vim::types::HostSystem*> SelectRuleB(
    const std::vector<vim::types::HostSystem>& systems, const util::AddressMatch& match) {
  std::vector<const vim::types::HostSystem*> out;
  for (const auto& hs : systems) {
    auto ips = AddressesOf(hs);
    if (!ips) continue;
    out.insert(out.end(), match.Count(*ips), &hs);
  }
  return out;
}

metrics::metrics(std::shared_ptr<vmware::Metrics> vm,
                 std::shared_ptr<vmware::NonVirtualizationMetrics> nvm,
                 std::shared_ptr<checksum::ChecksumServ> checksumSrv,
                 std::shared_ptr<clock::Clock> clockObj, std::shared_ptr<logger::Log> log,
                 ListenerFactory newListener, runtime::Context stop)
    : vm_(std::move(vm)),
      nvm_(std::move(nvm)),
      r_(std::make_shared<registryWindows>()),
      checksumSrv_(std::move(checksumSrv)),
      clockObj_(std::move(clockObj)),
      log_(std::move(log)),
      newListener_(std::move(newListener)),
      stop_(std::move(stop)) {
  if (!newListener_) {
    newListener_ = [vm = vm_, log = log_](const runtime::Context& ctx, const std::string& tx,
                                          model::EventChangeQueue eventChange,
                                          const config::BrokerPath& brokerPath,
                                          runtime::WaitGroup* tasks) {
      return realtimeEvents::New(vm, log, ctx, tx, std::move(eventChange), brokerPath, tasks);
    };
  }
}

std::shared_ptr<Metrics> NewHostsMetrics(
    std::shared_ptr<vmware::NonVirtualizationMetrics> collector, runtime::Context stop) {
  return std::make_shared<metrics>(std::make_shared<vmware::metrics>(), std::move(collector),
                                   checksum::GetHandler(), clock::NewClock(), logger::Get(),
                                   nullptr, std::move(stop));
}

runtime::Result<double> metrics::version(const model::Host& h) const {
  runtime::Result<std::string> text = versions_->Get(h.Address, [&] { return vm_->APIVersion(h); });
  if (!text.ok()) return text.error();
  return ParseVersion(*text);
}

runtime::Result<double> metrics::validateVersion(const model::Host& h) const {
  runtime::Result<double> v = version(h);
  if (!v.ok()) return v.error();
  if (!versionIsValid(*v)) return runtime::Error::New("error_wrong_esxi_version");
  return *v;
}

runtime::Result<metrics::Frame> metrics::openFrame(EndpointRun& run, const model::Host& h,
                                                   const std::vector<std::string>& paths) const {
  Frame f;
  runtime::Result<double> v = validateVersion(h);
  if (!v.ok()) return v.error();
  f.version = *v;
  // The session's own transport bounds every call; only the process's stop
  // cuts a collection short.
  const runtime::Context& ctx = stop_;
  runtime::Result<std::shared_ptr<vim::Session>> session = run.Session(ctx, h);
  if (!session.ok()) return session.error();
  f.session = std::move(session).value();
  f.isVCenter = f.session->content().IsVCenter();
  runtime::Result<std::vector<vim::types::HostSystem>> systems =
      run.HostSystems(ctx, h, *f.session, paths);
  if (!systems.ok()) return systems.error();
  f.systems = std::move(systems).value();
  f.addresses = run.Addresses(h)->match;
  return f;
}

std::shared_ptr<monitoring::HostData> metrics::baseRecord(const Frame& f,
                                                          const vim::types::HostSystem& hs,
                                                          const model::Host& h,
                                                          const char* groupType) const {
  auto rec = std::make_shared<monitoring::HostData>();
  rec->IsVCenter = f.isVCenter;
  rec->HostName = vmware::GetNameByIPs(hs);
  rec->UUID = h.UUID;
  rec->RegID = h.RegID;
  rec->IPAddress = h.Address;
  rec->MonitoringGroupType = groupType;
  return rec;
}

// One classic kind: its per-host collection and its messages.
struct metrics::Classic {
  runtime::Result<HostRecords> (*byHost)(const metrics&, const std::string& tx, EndpointRun& run,
                                         const model::Host&);
  const char* name;  // the kind, as its warnings name it
  const char* noHosts;
  const char* failed;
};

void metrics::warnNoHostSystem(const std::string& tx, const char* kind, EndpointRun& run,
                               const model::Host& h) const {
  std::shared_ptr<const EndpointRun::Match> m = run.Addresses(h);
  if (m->lookup) {
    log_->Warn(tx,
               "%s: no host system of the session is the host %s, whose name did not resolve: %v",
               kind, h.Address, m->lookup);
    return;
  }
  log_->Warn(tx, "%s: no host system of the session is the host %s; nothing is sent for it", kind,
             h.Address);
}

runtime::Result<model::Metrics> metrics::classic(const std::string& tx, const Classic& kind) {
  std::shared_ptr<const HostList> hosts = CurrentHosts();
  if (hosts->empty()) return runtime::Error::New(kind.noHosts);
  EndpointRun run(vm_);
  model::Metrics out;
  for (HostRecords& recs :
       eachHost<HostRecords>(tx, *hosts, kHostWorkers, kind.failed,
                             [&](const model::Host& h) -> runtime::Result<HostRecords> {
                               runtime::Result<HostRecords> got = kind.byHost(*this, tx, run, h);
                               if (got.ok() && got->empty())
                                 warnNoHostSystem(tx, kind.name, run, h);
                               return got;
                             })) {
    for (auto& r : recs) out.Data.push_back(std::move(r));
  }
  return out;
}

runtime::Result<model::Metrics> metrics::HostServices(const std::string& tx) {
  static const Classic kind{[](const metrics& m, const std::string&, EndpointRun& run,
                               const model::Host& h) { return m.servicesByHost(run, h); },
                            "services", "no hosts found for monitoring service broadcaster",
                            "Unable to fetch Services Data for host with IP %s,error : %v"};
  return classic(tx, kind);
}

runtime::Result<model::Metrics> metrics::Performance(const std::string& tx) {
  static const Classic kind{[](const metrics& m, const std::string&, EndpointRun& run,
                               const model::Host& h) { return m.performanceByHost(run, h); },
                            "performance", "no hosts found for monitoring performance broadcaster",
                            "Unable to fetch Performance Data for host with IP %s,error : %v"};
  return classic(tx, kind);
}

runtime::Result<model::Metrics> metrics::Events(const std::string& tx) {
  static const Classic kind{[](const metrics& m, const std::string& t, EndpointRun& run,
                               const model::Host& h) { return m.eventsByHost(t, run, h); },
                            "events", "no hosts found for monitoring events broadcaster",
                            "Unable to fetch Events Data for host with IP %s,error : %v"};
  return classic(tx, kind);
}

runtime::Result<model::Metrics> metrics::Datastores(const std::string& tx) {
  static const Classic kind{[](const metrics& m, const std::string&, EndpointRun& run,
                               const model::Host& h) { return m.datastoresByHost(run, h); },
                            "datastores", "no hosts found for monitoring datastores broadcaster",
                            "Unable to fetch Datastores Data for host with IP %s,error : %v"};
  return classic(tx, kind);
}

runtime::Result<model::Metrics> metrics::Sensors(const std::string& tx) {
  static const Classic kind{[](const metrics& m, const std::string&, EndpointRun& run,
                               const model::Host& h) { return m.sensorsByHost(run, h); },
                            "sensors", "no hosts found for monitoring sensors broadcaster",
                            "Unable to fetch Sensors Data for host with IP %s,error : %v"};
  return classic(tx, kind);
}

}  // namespace vmwp::hosts
