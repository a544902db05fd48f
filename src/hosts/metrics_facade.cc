#include "hosts/metrics_facade.h"

#include <atomic>
#include <charconv>
#include <utility>

#include "hosts/current_hosts.h"
#include "logger/registry.h"
#include "realtimeEvents/generation.h"
#include "runtime/duration.h"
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
                 ListenerFactory newListener, runtime::Context stop,
                 std::chrono::nanoseconds patience, FacadeShare shared)
    : vm_(std::move(vm)),
      nvm_(std::move(nvm)),
      r_(std::make_shared<registryWindows>()),
      checksumSrv_(std::move(checksumSrv)),
      clockObj_(std::move(clockObj)),
      log_(std::move(log)),
      newListener_(std::move(newListener)),
      stop_(std::move(stop)),
      patience_(patience),
      busy_(shared.busy ? std::move(shared.busy) : std::make_shared<BusyHosts>()),
      endpoints_(shared.endpoints ? std::move(shared.endpoints)
                                  : std::make_shared<vmware::Endpoints>(SessionsOf(vm_), log_)),
      versions_(shared.versions ? std::move(shared.versions) : std::make_shared<VersionCache>()),
      hostSlots_(std::move(shared.hosts)) {
  if (!newListener_) {
    newListener_ = [vm = vm_, log = log_](const runtime::Context& ctx, const std::string& tx,
                                          model::EventChangeQueue eventChange,
                                          const config::BrokerPath& brokerPath,
                                          runtime::WaitGroup* tasks) {
      return realtimeEvents::New(vm, log, ctx, tx, std::move(eventChange), brokerPath, tasks);
    };
  }
}

FacadeShare FacadeShare::Process(std::shared_ptr<vmware::Endpoints> endpoints) {
  static const auto* versions = new std::shared_ptr<VersionCache>(std::make_shared<VersionCache>());
  static const auto* hosts =
      new std::shared_ptr<runtime::Slots>(std::make_shared<runtime::Slots>(kHostsAtOnce));
  if (!endpoints) {
    endpoints = std::make_shared<vmware::Endpoints>(vmware::RealSessions(), logger::Get());
  }
  return {BusyHosts::Process(), std::move(endpoints), *versions, *hosts};
}

std::shared_ptr<Metrics> NewHostsMetrics(
    std::shared_ptr<vmware::NonVirtualizationMetrics> collector, runtime::Context stop,
    std::shared_ptr<vmware::Endpoints> endpoints) {
  return std::make_shared<metrics>(std::make_shared<vmware::metrics>(), std::move(collector),
                                   checksum::GetHandler(), clock::NewClock(), logger::Get(),
                                   nullptr, std::move(stop), kHostPatience,
                                   FacadeShare::Process(std::move(endpoints)));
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
  // A session lost on the server since the endpoint's last use is met
  // here, at the host's first call: the host is tried once more on a new
  // one.
  runtime::Result<std::vector<vim::types::HostSystem>> systems =
      RetryOnLostSession<std::vector<vim::types::HostSystem>>(
          run, h, [&]() -> runtime::Result<std::vector<vim::types::HostSystem>> {
            runtime::Result<std::shared_ptr<vim::Session>> session = run.Session(ctx, h);
            if (!session.ok()) return session.error();
            f.session = std::move(session).value();
            return run.HostSystems(ctx, h, *f.session, paths);
          });
  if (!systems.ok()) return systems.error();
  f.isVCenter = f.session->content().IsVCenter();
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

runtime::Result<HostRecords> metrics::classicHost(const std::string& tx, const Classic& kind,
                                                  EndpointRun& run, const model::Host& h) const {
  runtime::Result<HostRecords> got = kind.byHost(*this, tx, run, h);
  if (got.ok() && got->empty()) warnNoHostSystem(tx, kind.name, run, h);
  return got;
}

runtime::Result<model::Metrics> metrics::classic(const std::string& tx, const Classic& kind) {
  std::shared_ptr<const HostList> hosts = CurrentHosts();
  if (hosts->empty()) return runtime::Error::New(kind.noHosts);
  EndpointRun run(vm_, endpoints_, hosts);
  model::Metrics out;
  for (HostRecords& recs :
       eachHost<HostRecords>(tx, *hosts, kHostWorkers, kind.failed,
                             [&](const model::Host& h) { return classicHost(tx, kind, run, h); })) {
    for (auto& r : recs) out.Data.push_back(std::move(r));
  }
  return out;
}

runtime::Result<RunReport> metrics::classic(const std::string& tx, const Classic& kind,
                                            const ClassicSink& sink) {
  std::shared_ptr<const HostList> hosts = CurrentHosts();
  if (hosts->empty()) return runtime::Error::New(kind.noHosts);
  // Shared with the hosts, which may outlive this run.
  auto run = std::make_shared<EndpointRun>(vm_, endpoints_, hosts);
  // `this` lives as long as streamHosts' tasks, which share the facade.
  return streamHosts(tx, kind.name, kind.name, kind.failed, hosts, kHostWorkers, patience_,
                     [this, tx, &kind, run, sink](const model::Host& h) -> runtime::Error {
                       runtime::Result<HostRecords> got = classicHost(tx, kind, *run, h);
                       if (!got.ok()) return got.error();
                       if (!got->empty()) sink(model::Metrics{std::move(got).value()});
                       return {};
                     });
}

RunReport metrics::streamHosts(const std::string& tx, const char* key, const char* kind,
                               const char* failed, std::shared_ptr<const HostList> hosts,
                               std::size_t workers, std::chrono::nanoseconds patience,
                               std::function<runtime::Error(const model::Host&)> work) {
  struct Run {
    std::atomic<bool> waiting{true};  // false once the run returned
    std::atomic<std::size_t> skipped{0};
  };
  auto state = std::make_shared<Run>();
  const std::size_t busy = runtime::ForEachPatient(
      hosts->size(), workers, workers + kHostsLeftBehind, patience,
      [self = shared_from_this(), tx, key, kind, failed, hosts, work = std::move(work),
       state](std::size_t i) {
        const model::Host& h = (*hosts)[i];
        if (self->stop_.Done()) return;
        // A host list may name one address under two identities.
        const std::string host = h.UUID + '\n' + h.Address;
        if (std::optional<BusyHosts::Busy> busy = self->busy_->Begin(key, host)) {
          ++state->skipped;
          const std::string since = runtime::FormatDuration(
              std::chrono::duration_cast<std::chrono::seconds>(busy->since));
          self->log_->Debug(tx, "%s: host %s is still busy with an earlier run (for %s); skipped",
                            kind, h.Address, since);
          if (busy->warn) {
            self->log_->Warn(tx,
                             "%s: host %s has been busy with one collection for %s; its runs "
                             "skip it until that ends",
                             kind, h.Address, since);
          }
          return;
        }
        const auto began = std::chrono::steady_clock::now();
        runtime::Error err = work(h);
        self->busy_->End(key, host);
        // Nothing is reported once the process is stopping.
        if (self->stop_.Done()) return;
        // The endpoint said its own trouble once; its hosts do not repeat it.
        if (err && vmware::IsEndpointError(err)) {
          self->log_->Debug(tx, failed, h.Address, err);
        } else if (err) {
          self->log_->Error(tx, "DataNotRetrivedErr", failed, h.Address, err);
        }
        if (!state->waiting) {
          self->log_->Info(
              tx, "%s: host %s was done %s after it began, after its run had ended", kind,
              h.Address,
              runtime::FormatDuration(std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - began)));
        }
      },
      hostSlots_);
  state->waiting = false;
  return {busy, state->skipped};
}

// The members: how each classic kind collects a host and reports.
const metrics::Classic metrics::kServices{
    [](const metrics& m, const std::string&, EndpointRun& run, const model::Host& h) {
      return m.servicesByHost(run, h);
    },
    "services", "no hosts found for monitoring service broadcaster",
    "Unable to fetch Services Data for host with IP %s,error : %v"};
const metrics::Classic metrics::kPerformance{
    [](const metrics& m, const std::string&, EndpointRun& run, const model::Host& h) {
      return m.performanceByHost(run, h);
    },
    "performance", "no hosts found for monitoring performance broadcaster",
    "Unable to fetch Performance Data for host with IP %s,error : %v"};
const metrics::Classic metrics::kEvents{
    [](const metrics& m, const std::string& t, EndpointRun& run, const model::Host& h) {
      return m.eventsByHost(t, run, h);
    },
    "events", "no hosts found for monitoring events broadcaster",
    "Unable to fetch Events Data for host with IP %s,error : %v"};
const metrics::Classic metrics::kDatastores{
    [](const metrics& m, const std::string&, EndpointRun& run, const model::Host& h) {
      return m.datastoresByHost(run, h);
    },
    "datastores", "no hosts found for monitoring datastores broadcaster",
    "Unable to fetch Datastores Data for host with IP %s,error : %v"};
const metrics::Classic metrics::kSensors{
    [](const metrics& m, const std::string&, EndpointRun& run, const model::Host& h) {
      return m.sensorsByHost(run, h);
    },
    "sensors", "no hosts found for monitoring sensors broadcaster",
    "Unable to fetch Sensors Data for host with IP %s,error : %v"};

runtime::Result<model::Metrics> metrics::HostServices(const std::string& tx) {
  return classic(tx, kServices);
}
runtime::Result<model::Metrics> metrics::Performance(const std::string& tx) {
  return classic(tx, kPerformance);
}
runtime::Result<model::Metrics> metrics::Events(const std::string& tx) {
  return classic(tx, kEvents);
}
runtime::Result<model::Metrics> metrics::Datastores(const std::string& tx) {
  return classic(tx, kDatastores);
}
runtime::Result<model::Metrics> metrics::Sensors(const std::string& tx) {
  return classic(tx, kSensors);
}

runtime::Result<RunReport> metrics::HostServices(const std::string& tx, const ClassicSink& sink) {
  return classic(tx, kServices, sink);
}
runtime::Result<RunReport> metrics::Performance(const std::string& tx, const ClassicSink& sink) {
  return classic(tx, kPerformance, sink);
}
runtime::Result<RunReport> metrics::Events(const std::string& tx, const ClassicSink& sink) {
  return classic(tx, kEvents, sink);
}
runtime::Result<RunReport> metrics::Datastores(const std::string& tx, const ClassicSink& sink) {
  return classic(tx, kDatastores, sink);
}
runtime::Result<RunReport> metrics::Sensors(const std::string& tx, const ClassicSink& sink) {
  return classic(tx, kSensors, sink);
}

}  // namespace vmwp::hosts
