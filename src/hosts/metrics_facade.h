// The metrics facade behind hosts::Metrics: the classic collections (one
// record per host and kind, built on one common frame) and the fan-out of
// the collector-based kinds over the current host list.
//
// The runs of every kind take their sessions from the endpoints
// (vmware::Endpoints, through EndpointRun), which keep them logged in
// across runs; a host that met its session lost is tried once more. Hosts are collected side by
// side, at most kHostWorkers at a time (a streamed run stops counting a host it no longer waits
// for); the whole answer keeps the host list's order.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "checksum/checksum.h"
#include "clock/clock.h"
#include "hosts/busy_hosts.h"
#include "hosts/current_hosts.h"
#include "hosts/endpoint_run.h"
#include "hosts/host_workers.h"
#include "hosts/metrics.h"
#include "hosts/version_cache.h"
#include "logger/log.h"
#include "model/host.h"
#include "resourceModel/serverMonitoring/vmware/host_data.h"
#include "runtime/error.h"
#include "runtime/slots.h"
#include "runtime/task.h"
#include "util/host_match.h"
#include "vim/session.h"
#include "vim/types/host.h"
#include "vmware/endpoint.h"
#include "vmware/metrics.h"
#include "vmware/realtime_event_service.h"

namespace vmwp::hosts {

namespace monitoring = resourceModel::serverMonitoring::vmware;
using HostRecords = std::vector<std::shared_ptr<monitoring::HostData>>;

// The host source that the classic collection does not use.
class RegistryWindows {
 public:
  virtual ~RegistryWindows() = default;
  virtual runtime::Result<std::vector<model::Host>> HostsFromRegistry() = 0;
};

// The API version's major number from the first two characters of the
// version text ("7.0.3.0" gives 7, "10.0" gives 10).
runtime::Result<double> ParseVersion(const std::string& apiVersion);
// 5 to 9, both included.
bool versionIsValid(double version);

// Which host systems of a session are the configured host's. A host
// system's management addresses are compared with `match`: the configured
// IPv4 address exactly, an address with a port by its host part, a name by
// the IPv4 addresses it resolved to (util/host_match.h;
// vmware::PickFromIndex chooses a vCenter's host systems the same way).
// Rule A: a single host system is the host's without comparing addresses;
// of several, those whose addresses match.
std::vector<const vim::types::HostSystem*> SelectRuleA(
    const std::vector<vim::types::HostSystem>& systems, const util::AddressMatch& match);
// Rule B: one entry per address of a host system that equals the host's
// address (or one for a host system its name resolved to), whatever the
// count.
std::vector<const vim::types::HostSystem*> SelectRuleB(
    const std::vector<vim::types::HostSystem>& systems, const util::AddressMatch& match);

// How many real-time listeners of one endpoint share a session (and the
// session's one event stream): each keeps an event collector, and servers
// allow a session only a few (EventManager.maxCollector, 32 on some
// vCenters). A server's own limit is read with its first listener's
// session: the listeners then fill each session up to a few below it
// (kCollectorsKeptFree, room for a stream that makes its collectors anew),
// at most kMostListenersPerSession; kListenersPerSession when the limit
// cannot be read. Fewer, fuller sessions mean fewer streams, each a task
// and a connection.
inline constexpr std::size_t kListenersPerSession = 16;
inline constexpr std::size_t kMostListenersPerSession = 32;
inline constexpr int kCollectorsKeptFree = 4;
std::size_t ListenersPerSession(const runtime::Result<int>& maxCollectors);
// The listener slots of each generation, and how many generations' slots
// are told apart before they are used again (far more than ever overlap).
inline constexpr std::size_t kSlotsPerGeneration = 1 << 16;
inline constexpr std::size_t kListenerGenerations = 1 << 16;

// Makes the real-time event listeners of one generation: `ctx` ends them,
// `tasks` counts their tasks.
using ListenerFactory = std::function<std::shared_ptr<vmware::RealTimeEventService>(
    const runtime::Context& ctx, const std::string& tx, model::EventChangeQueue eventChange,
    const config::BrokerPath& brokerPath, runtime::WaitGroup* tasks)>;

// Made with std::make_shared: a streamed run's hosts share the facade with
// the tasks they may go on in.
// What the facades of the process's broadcasters share, so that the kinds
// act as one towards the hosts: which hosts a run left collecting, the
// endpoints whose sessions the runs use, and the hosts' API versions. A
// facade given none of one keeps its own.
struct FacadeShare {
  std::shared_ptr<BusyHosts> busy;
  // The process's endpoints (null: the facade's own, logged in through its
  // metrics service).
  std::shared_ptr<vmware::Endpoints> endpoints;
  std::shared_ptr<VersionCache> versions;
  // Places for the hosts that streamed runs collect at once, across kinds
  // (null: each run bounds only its own).
  std::shared_ptr<runtime::Slots> hosts;

  // The process's: kHostsAtOnce places, and `endpoints`.
  static FacadeShare Process(std::shared_ptr<vmware::Endpoints> endpoints);
};

class metrics final : public Metrics, public std::enable_shared_from_this<metrics> {
 public:
  // A null `newListener` gives the real listeners over `vm`. `stop` ends the
  // calls of every collection. `patience` is how long a streamed run waits
  // for one host; `shared` is what it shares with other facades.
  metrics(std::shared_ptr<vmware::Metrics> vm,
          std::shared_ptr<vmware::NonVirtualizationMetrics> nvm,
          std::shared_ptr<checksum::ChecksumServ> checksumSrv,
          std::shared_ptr<clock::Clock> clockObj, std::shared_ptr<logger::Log> log,
          ListenerFactory newListener = nullptr,
          runtime::Context stop = runtime::Context::Background(),
          std::chrono::nanoseconds patience = kHostPatience, FacadeShare shared = {});

  std::vector<model::NonVirtualizationData> Asset(const std::string& tx) override;
  std::vector<model::NonVirtualizationData> HostInventory(const std::string& tx) override;
  std::vector<model::NonVirtualizationData> HostsGenericPerformance(
      const std::string& tx, const model::PerformanceCounterConfig& config) override;
  std::vector<model::NonVirtualizationData> HostsPerformance(const std::string& tx) override;
  std::vector<model::NonVirtualizationData> Relations(const std::string& tx) override;
  std::vector<model::NonVirtualizationData> Systemstate(const std::string& tx) override;

  runtime::Result<model::Metrics> Datastores(const std::string& tx) override;
  runtime::Result<model::Metrics> Events(const std::string& tx) override;
  runtime::Result<model::Metrics> HostServices(const std::string& tx) override;
  runtime::Result<model::Metrics> Performance(const std::string& tx) override;
  runtime::Result<model::Metrics> Sensors(const std::string& tx) override;

  RunReport Asset(const std::string& tx, const CollectedSink& sink) override;
  RunReport HostInventory(const std::string& tx, const CollectedSink& sink) override;
  RunReport HostsGenericPerformance(const std::string& tx,
                                    const model::PerformanceCounterConfig& config,
                                    const CollectedSink& sink) override;
  RunReport HostsPerformance(const std::string& tx, const CollectedSink& sink) override;
  RunReport Relations(const std::string& tx, const CollectedSink& sink) override;
  RunReport Systemstate(const std::string& tx, const CollectedSink& sink) override;

  runtime::Result<RunReport> Datastores(const std::string& tx, const ClassicSink& sink) override;
  runtime::Result<RunReport> Events(const std::string& tx, const ClassicSink& sink) override;
  runtime::Result<RunReport> HostServices(const std::string& tx, const ClassicSink& sink) override;
  runtime::Result<RunReport> Performance(const std::string& tx, const ClassicSink& sink) override;
  runtime::Result<RunReport> Sensors(const std::string& tx, const ClassicSink& sink) override;

  runtime::Error CommitEventWindow(const std::string& tx, const std::string& address,
                                   const json::Time& at) override;

  runtime::Error HandlePowerAction(
      const std::string& tx, const resourceModel::virtualization::ManageActions& req) override;
  // The action on one configured host.
  runtime::Error handlePowerAction(const std::string& tx,
                                   const resourceModel::virtualization::ManageActions& req,
                                   const model::Host& h) const;

  void StartRealTimeEventListener(const runtime::Context& ctx, const std::string& tx,
                                  model::EventChangeQueue eventChange,
                                  const config::BrokerPath& brokerPath,
                                  runtime::WaitGroup* listeners) override;
  // The listener slots of a generation go with it: when `ctx` ends (not at
  // the process's stop), a task counted in `listeners` retires the slots
  // from `firstSlot` on of every endpoint of `hosts`.
  void retireWithGeneration(const runtime::Context& ctx, EndpointRun& run,
                            const std::shared_ptr<const HostList>& hosts, std::size_t firstSlot,
                            runtime::WaitGroup* listeners);
  // One host's step of StartRealTimeEventListener: adds the host's
  // listener to `listeners` with the session of `slot` of its endpoint in
  // `run`, and returns that session (null when the host gets no listener).
  std::shared_ptr<vim::Session> startRealTimeEvents(const runtime::Context& ctx,
                                                    const std::string& tx, EndpointRun& run,
                                                    std::size_t slot, const model::Host& h,
                                                    vmware::RealTimeEventService& listeners);

  // The host's API version number, asked of the host's own address (or
  // kept from a recent check).
  runtime::Result<double> version(const model::Host& h) const;
  // version(), refused with "error_wrong_esxi_version" outside 5 to 9.
  runtime::Result<double> validateVersion(const model::Host& h) const;

  // One host's collection of each classic kind, within the run `run`.
  runtime::Result<HostRecords> servicesByHost(EndpointRun& run, const model::Host& h) const;
  runtime::Result<HostRecords> performanceByHost(EndpointRun& run, const model::Host& h) const;
  runtime::Result<HostRecords> eventsByHost(const std::string& tx, EndpointRun& run,
                                            const model::Host& h) const;
  runtime::Result<HostRecords> datastoresByHost(EndpointRun& run, const model::Host& h) const;
  runtime::Result<HostRecords> sensorsByHost(EndpointRun& run, const model::Host& h) const;

 private:
  struct Classic;

 public:
  // One collector-based kind: the property paths it fetches and its
  // messages.
  struct Collector;

 private:
  // Steps shared by every per-host collection: version check, session,
  // vCenter flag and the host systems with `paths`.
  struct Frame {
    double version = 0;
    std::shared_ptr<vim::Session> session;
    bool isVCenter = false;
    std::vector<vim::types::HostSystem> systems;
    util::AddressMatch addresses{""};  // how the host is told among `systems`
  };
  runtime::Result<Frame> openFrame(EndpointRun& run, const model::Host& h,
                                   const std::vector<std::string>& paths) const;
  std::shared_ptr<monitoring::HostData> baseRecord(const Frame& f, const vim::types::HostSystem& hs,
                                                   const model::Host& h,
                                                   const char* groupType) const;

  // Calls `one` for every host of `hosts`, `workers` at a time. A failure is
  // logged with `failed` unless the process is stopping; hosts not begun
  // when it stops are skipped. The results in the list's order, none for a
  // host that failed or was skipped.
  template <class T>
  std::vector<T> eachHost(const std::string& tx, const HostList& hosts, std::size_t workers,
                          const char* failed,
                          const std::function<runtime::Result<T>(const model::Host&)>& one) const {
    std::vector<std::optional<T>> byHost(hosts.size());
    runtime::ForEachBounded(hosts.size(), workers, [&](std::size_t i) {
      if (stop_.Done()) return;
      runtime::Result<T> got = one(hosts[i]);
      if (!got.ok()) {
        // The endpoint said its own trouble once; its hosts do not repeat it.
        if (vmware::IsEndpointError(got.error())) {
          log_->Debug(tx, failed, hosts[i].Address, got.error());
        } else if (!stop_.Done()) {
          log_->Error(tx, "DataNotRetrivedErr", failed, hosts[i].Address, got.error());
        }
        return;
      }
      byHost[i] = std::move(got).value();
    });
    std::vector<T> out;
    for (std::optional<T>& got : byHost) {
      if (got) out.push_back(std::move(*got));
    }
    return out;
  }

  // The streamed counterpart of eachHost: calls `work` for every host of
  // `hosts` that is not still busy with the kind `key` (`kind` in the
  // messages), each in a task of its own,
  // `workers` at a time, and waits for a host at most `patience`. `work`
  // collects the host and hands its records on, or fails (logged as
  // eachHost logs it). What the tasks use is shared with them.
  RunReport streamHosts(const std::string& tx, const char* key, const char* kind,
                        const char* failed, std::shared_ptr<const HostList> hosts,
                        std::size_t workers, std::chrono::nanoseconds patience,
                        std::function<runtime::Error(const model::Host&)> work);

  // One host of a classic kind, with the warning for a host that has no
  // host system.
  runtime::Result<HostRecords> classicHost(const std::string& tx, const Classic& kind,
                                           EndpointRun& run, const model::Host& h) const;
  static const Classic kServices, kPerformance, kEvents, kDatastores, kSensors;
  runtime::Result<model::Metrics> classic(const std::string& tx, const Classic& kind);
  runtime::Result<RunReport> classic(const std::string& tx, const Classic& kind,
                                     const ClassicSink& sink);
  // The warning for a host of which a kind found no host system.
  void warnNoHostSystem(const std::string& tx, const char* kind, EndpointRun& run,
                        const model::Host& h) const;
  static const Collector kAsset, kSystemstate, kHostInventory, kRelations, kHostsPerformance;
  std::vector<model::NonVirtualizationData> collect(const std::string& tx, const Collector& kind,
                                                    const model::PerformanceCounterConfig& perf);
  std::vector<model::NonVirtualizationData> fanOut(const std::string& tx, const Collector& kind,
                                                   const model::PerformanceCounterConfig& perf);
  // `key` tells the kind apart among busy hosts (the generic counters
  // share the host performance kind's paths and messages).
  RunReport collect(const std::string& tx, const Collector& kind, const char* key,
                    const model::PerformanceCounterConfig& perf, const CollectedSink& sink);
  runtime::Result<model::NonVirtualizationData> byHost(const std::string& tx, const Collector& kind,
                                                       EndpointRun& run, const model::Host& h,
                                                       const model::PerformanceCounterConfig& perf,
                                                       vmware::NonVirtualizationMetrics& collector);

  std::shared_ptr<vmware::Metrics> vm_;
  std::shared_ptr<vmware::NonVirtualizationMetrics> nvm_;
  std::shared_ptr<RegistryWindows> r_;
  std::shared_ptr<checksum::ChecksumServ> checksumSrv_;
  std::shared_ptr<clock::Clock> clockObj_;
  std::shared_ptr<logger::Log> log_;
  ListenerFactory newListener_;
  // Ends the collections' calls; a host failing after it ended is not
  // reported, the process is stopping.
  runtime::Context stop_;
  const std::chrono::nanoseconds patience_;
  // The hosts that streamed runs left collecting.
  const std::shared_ptr<BusyHosts> busy_;
  const std::shared_ptr<vmware::Endpoints> endpoints_;
  // The hosts' versions, checked once per host for the runs of the kinds
  // that share it.
  const std::shared_ptr<VersionCache> versions_;
  const std::shared_ptr<runtime::Slots> hostSlots_;
};

}  // namespace vmwp::hosts
