#include "hosts/metrics_facade.h"

#include <charconv>
#include <tuple>
#include <utility>

#include "hosts/current_hosts.h"
#include "logger/registry.h"
#include "realtimeEvents/generation.h"
#include "runtime/duration.h"
#include "runtime/sprintf.h"
#include "util/host_values.h"
#include "vmware/host_names.h"

namespace vmwp::hosts {

namespace {

// Gives an empty list and no error, so a caller sees a registry without hosts, not a failure.
class registryWindows final : public RegistryWindows {
 public:
  runtime::Result<std::vector<model::Host>> HostsFromRegistry() override {
    return std::vector<model::Host>{};
  }
};

}  // namespace

// Reads only the first two characters, so the minor number is lost: "6.7.3" is cut to "6." and
// gives 6, while "10.0" is cut to "10" and gives 10. A single character such as "7" is refused as
// too short.
runtime::Result<double> ParseVersion(const std::string& apiVersion) {
  if (apiVersion.size() < 2) {
    return runtime::Error::New("api version \"" + apiVersion + "\" is too short");
  }
  const std::string head = apiVersion.substr(0, 2);
  float v = 0;
  auto [end, ec] = std::from_chars(head.data(), head.data() + head.size(), v);
  // The number must use up both characters. For "7x" the parse succeeds but stops at the x, and
  // this check turns it into an error.
  if (ec != std::errc() || end != head.data() + head.size()) {
    return runtime::Error::New("strconv.ParseFloat: parsing \"" + head + "\": invalid syntax");
  }
  return static_cast<double>(v);
}

// Both ends are included. After ParseVersion has cut the text, "9.5" arrives as 9 and passes,
// while "10.0" arrives as 10 and fails.
bool versionIsValid(double version) {
  return version >= 5 && version <= 9;
}

metrics::metrics(std::shared_ptr<vmware::Metrics> vm,
                 std::shared_ptr<vmware::NonVirtualizationMetrics> nvm,
                 std::shared_ptr<checksum::ChecksumServ> checksumSrv,
                 std::shared_ptr<clock::Clock> clockObj, std::shared_ptr<logger::Log> log,
                 ListenerFactory newListener, runtime::Context stop, CollectionPolicy policy,
                 FacadeShare shared)
    : vm_(std::move(vm)),
      nvm_(std::move(nvm)),
      r_(std::make_shared<registryWindows>()),
      checksumSrv_(std::move(checksumSrv)),
      clockObj_(std::move(clockObj)),
      log_(std::move(log)),
      newListener_(std::move(newListener)),
      stop_(std::move(stop)),
      engine_(shared.engine ? std::move(shared.engine)
                            : std::make_shared<CollectionEngine>(policy, stop_, log_)),
      endpoints_(shared.endpoints ? std::move(shared.endpoints)
                                  : std::make_shared<vmware::Endpoints>(SessionsOf(vm_), log_)),
      hosts_(shared.hosts ? std::move(shared.hosts) : HostSource(CurrentHosts)) {
  std::tie(alive_, endAlive_) = runtime::WithCancel(runtime::Context::Background());
  if (!newListener_) {
    // Each generation follows on from where the last one left each host.
    newListener_ =
        [vm = vm_, log = log_, positions = std::make_shared<realtimeEvents::Positions>()](
            const runtime::Context& ctx, const std::string& tx, model::EventChangeQueue eventChange,
            const config::BrokerPath& brokerPath, runtime::WaitGroup* tasks) {
          return realtimeEvents::New(vm, log, positions, ctx, tx, std::move(eventChange),
                                     brokerPath, tasks);
        };
  }
}

metrics::~metrics() {
  endAlive_();
}

std::shared_ptr<Metrics> NewHostsMetrics(
    std::shared_ptr<vmware::NonVirtualizationMetrics> collector, runtime::Context stop,
    std::shared_ptr<vmware::Endpoints> endpoints, std::shared_ptr<CollectionEngine> engine,
    HostSource hosts) {
  if (!endpoints) {
    endpoints = std::make_shared<vmware::Endpoints>(vmware::RealSessions(), logger::Get());
  }
  return std::make_shared<metrics>(
      std::make_shared<vmware::metrics>(), std::move(collector), checksum::GetHandler(),
      clock::NewClock(), logger::Get(), nullptr, std::move(stop), CollectionPolicy{},
      FacadeShare{std::move(engine), std::move(endpoints), std::move(hosts)});
}

KindRun metrics::kindRun(const std::string& tx, const KindDescriptor& kind,
                         std::shared_ptr<const HostList> hosts, std::size_t workers) const {
  return {tx,
          kind.key,
          kind.logName,
          kind.failed,
          std::move(hosts),
          workers,
          engine_->policy().patience};
}

runtime::Result<double> metrics::version(const model::Host& h) const {
  runtime::Result<std::string> text =
      engine_->versions().Get(h.Address, [&] { return vm_->APIVersion(h); });
  if (!text.ok()) return text.error();
  return ParseVersion(*text);
}

// Gives the number back so that openFrame can keep it in the frame; handlePowerAction looks only
// at whether it failed.
runtime::Result<double> metrics::validateVersion(const model::Host& h) const {
  runtime::Result<double> v = version(h);
  if (!v.ok()) return v.error();
  if (!versionIsValid(*v)) return runtime::Error::New("error_wrong_esxi_version");
  return *v;
}

runtime::Result<HostFrame> metrics::openFrame(EndpointRun& run, const model::Host& h,
                                              const std::vector<std::string>& paths) const {
  HostFrame f;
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
  f.endpoint = run.EndpointOf(h);
  f.isVCenter = f.session->content().IsVCenter();
  f.systems = std::move(systems).value();
  f.addresses = run.Addresses(h)->match;
  return f;
}

// Only warns, and the host still counts as collected. When the address lookup failed, its error is
// included, as an unresolved name can be the reason that nothing matched.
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

runtime::Result<HostRecords> metrics::monitoringHost(const std::string& tx,
                                                     const KindDescriptor& kind, EndpointRun& run,
                                                     const model::Host& h) const {
  runtime::Result<HostFrame> f = openFrame(run, h, kind.paths);
  if (!f.ok()) return f.error();
  const std::vector<const vim::types::HostSystem*> picked =
      util::PickHostSystems(f->systems, f->addresses, kind.rule);
  const MonitoringHost c{tx,         h,     *f,    picked,         *vm_, *checksumSrv_,
                         *clockObj_, *log_, stop_, kind.recordType};
  runtime::Result<HostRecords> got = kind.collectHost(c);
  if (got.ok() && got->empty()) warnNoHostSystem(tx, kind.logName, run, h);
  return got;
}

runtime::Result<KindRecords> metrics::monitoringAll(const std::string& tx,
                                                    const KindDescriptor& kind) {
  std::shared_ptr<const HostList> hosts = hosts_();
  if (hosts->empty()) return runtime::Error::New(kind.noHosts);
  EndpointRun run(vm_, endpoints_, hosts);
  KindRecords out;
  for (HostRecords& recs : engine_->EachHost<HostRecords>(
           kindRun(tx, kind, hosts, engine_->policy().workers),
           [&](const model::Host& h) { return monitoringHost(tx, kind, run, h); })) {
    for (auto& r : recs) out.monitoring.push_back(std::move(r));
  }
  return out;
}

runtime::Result<RunReport> metrics::monitoringStreamed(const std::string& tx,
                                                       const KindDescriptor& kind,
                                                       const KindSink& sink) {
  std::shared_ptr<const HostList> hosts = hosts_();
  if (hosts->empty()) return runtime::Error::New(kind.noHosts);
  // Shared with the hosts, which may outlive this run, as the facade is;
  // the descriptor is one of the table's.
  auto run = std::make_shared<EndpointRun>(vm_, endpoints_, hosts);
  return engine_->StreamHosts(
      kindRun(tx, kind, hosts, engine_->policy().workers),
      [self = shared_from_this(), tx, &kind, run, sink](const model::Host& h) -> runtime::Error {
        runtime::Result<HostRecords> got = self->monitoringHost(tx, kind, *run, h);
        if (!got.ok()) return got.error();
        if (!got->empty()) sink(KindRecords{std::move(got).value(), {}});
        return {};
      });
}

runtime::Result<KindRecords> metrics::CollectAll(const KindDescriptor& kind, const std::string& tx,
                                                 const model::PerformanceCounterConfig& perf) {
  switch (kind.family) {
    case KindFamily::kMonitoring:
      return monitoringAll(tx, kind);
    case KindFamily::kCollected:
      return KindRecords{{}, collectedAll(tx, kind, perf)};
    case KindFamily::kHostsInfo:
    case KindFamily::kVCenterInfo:
      break;
  }
  return runtime::Errorf("kind %s is not collected host by host", kind.key);
}

runtime::Result<RunReport> metrics::CollectStreamed(const KindDescriptor& kind,
                                                    const std::string& tx,
                                                    const model::PerformanceCounterConfig& perf,
                                                    const KindSink& sink) {
  switch (kind.family) {
    case KindFamily::kMonitoring:
      return monitoringStreamed(tx, kind, sink);
    case KindFamily::kCollected:
      return collectedStreamed(tx, kind, perf, sink);
    case KindFamily::kHostsInfo:
    case KindFamily::kVCenterInfo:
      break;
  }
  return runtime::Errorf("kind %s is not collected host by host", kind.key);
}

}  // namespace vmwp::hosts
