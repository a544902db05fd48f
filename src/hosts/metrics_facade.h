// The metrics facade behind hosts::Metrics: every kind of the table
// (hosts/kinds.h) over the host list its runs are given, the monitoring
// kinds by their per-host collections on one common frame, the collected
// kinds by their collector.
//
// The runs of every kind take their sessions from the endpoints
// (vmware::Endpoints, through EndpointRun), which keep them logged in
// across runs; a host that met its session lost is tried once more. The
// collection engine (hosts/collection_engine.h) runs the hosts side by side
// under its policy; the whole answer keeps the host list's order.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "checksum/checksum.h"
#include "clock/clock.h"
#include "hosts/collection_engine.h"
#include "hosts/current_hosts.h"
#include "hosts/endpoint_run.h"
#include "hosts/kinds.h"
#include "hosts/metrics.h"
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

// How many event collectors the events kind keeps at once on an
// endpoint's shared session, from the server's limit of collectors per
// session (EventManager.maxCollector): a few below it
// (kCollectorsKeptFree, for whatever else the session makes), at most
// kMostEventCollectors, each a piece of state the server updates with
// every event; counted from kCollectorLimitUnknown when the limit cannot
// be read. The real-time listeners keep theirs on sessions of
// their own: one stream per endpoint, whatever its hosts.
inline constexpr int kCollectorLimitUnknown = 32;
inline constexpr std::size_t kMostEventCollectors = 16;
inline constexpr int kCollectorsKeptFree = 4;
std::size_t EventCollectorPlaces(const runtime::Result<int>& maxCollectors);
// The listener slots of each generation (one: each endpoint's hosts share
// its session and stream), and how many generations' slots are told apart
// before they are used again (far more than ever overlap).
inline constexpr std::size_t kSlotsPerGeneration = 1;
inline constexpr std::size_t kListenerGenerations = 1 << 16;
// The pauses between the tries of a generation's hosts whose endpoint could
// not be reached at its start: short, since the changes meanwhile wait in
// the event history, and capped at the streams' own.
inline constexpr std::chrono::nanoseconds kListenerRetryBase = std::chrono::seconds(1);
inline constexpr std::chrono::nanoseconds kListenerRetryCap = std::chrono::seconds(10);

// Makes the real-time event listeners of one generation: `ctx` ends them,
// `tasks` counts their tasks.
using ListenerFactory = std::function<std::shared_ptr<vmware::RealTimeEventService>(
    const runtime::Context& ctx, const std::string& tx, model::EventChangeQueue eventChange,
    const config::BrokerPath& brokerPath, runtime::WaitGroup* tasks)>;

// Where a run takes its hosts from: the current host list, as a snapshot.
using HostSource = std::function<std::shared_ptr<const HostList>()>;

// What a facade is given besides its collaborators, each optional: the
// engine its runs share with other facades (null: one of its own, with the
// facade's policy), the endpoints whose sessions its runs use (null: the
// facade's own, logged in through its metrics service), and where a run
// takes its hosts from (null: the hosts service's current host list,
// hosts/current_hosts.h).
struct FacadeShare {
  std::shared_ptr<CollectionEngine> engine = nullptr;
  std::shared_ptr<vmware::Endpoints> endpoints = nullptr;
  HostSource hosts = nullptr;
};

// Made with std::make_shared: a streamed run's hosts share the facade with
// the tasks they may go on in.
class metrics final : public Metrics, public std::enable_shared_from_this<metrics> {
 public:
  // A null `newListener` gives the real listeners over `vm`. `stop` ends the
  // calls of every collection. `policy` is the facade's own engine's (when
  // `shared` gives none); `shared` is what it shares with other facades.
  metrics(std::shared_ptr<vmware::Metrics> vm,
          std::shared_ptr<vmware::NonVirtualizationMetrics> nvm,
          std::shared_ptr<checksum::ChecksumServ> checksumSrv,
          std::shared_ptr<clock::Clock> clockObj, std::shared_ptr<logger::Log> log,
          ListenerFactory newListener = nullptr,
          runtime::Context stop = runtime::Context::Background(), CollectionPolicy policy = {},
          FacadeShare shared = {});
  // Only ends `alive_`: the tasks that wait for it go on their own.
  ~metrics() override;

  runtime::Result<KindRecords> CollectAll(const KindDescriptor& kind, const std::string& tx,
                                          const model::PerformanceCounterConfig& perf) override;
  runtime::Result<RunReport> CollectStreamed(const KindDescriptor& kind, const std::string& tx,
                                             const model::PerformanceCounterConfig& perf,
                                             const KindSink& sink) override;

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
  // the process's stop, nor once the facade is gone), a task retires the
  // slots from `firstSlot` on of every endpoint of `hosts`.
  void retireWithGeneration(const runtime::Context& ctx, EndpointRun& run,
                            const std::shared_ptr<const HostList>& hosts, std::size_t firstSlot);
  // Where a generation's listeners get their sessions: the one listener
  // slot of each endpoint, by EndpointId::Key. Used by one setup pass at a
  // time.
  struct Placement {
    std::map<std::string, vmware::ListenerSessions> sources;
  };
  // Sets up the listeners of `hosts` in `generation` and starts their
  // streams; returns the hosts worth another try (their endpoint could not
  // be reached). `retrying`: their failures were logged before.
  std::vector<model::Host> placeListeners(const runtime::Context& ctx, const std::string& tx,
                                          EndpointRun& run, std::size_t firstSlot,
                                          const std::vector<model::Host>& hosts,
                                          vmware::RealTimeEventService& generation,
                                          Placement& placement, bool retrying);
  // One host's step of StartRealTimeEventListener: adds the host's
  // listener to `listeners` with the session of `slot` of its endpoint in
  // `run`, and returns that session (null when the host gets no listener;
  // `retry` then says whether another try may do better). The listener's
  // stream asks `sessions` (the same slot's) for the next session when it
  // loses one.
  std::shared_ptr<vim::Session> startRealTimeEvents(
      const runtime::Context& ctx, const std::string& tx, EndpointRun& run, std::size_t slot,
      const vmware::ListenerSessions& sessions, const model::Host& h,
      vmware::RealTimeEventService& listeners, bool retrying, bool* retry);

  // The host's API version number, asked of the host's own address (or
  // kept from a recent check).
  runtime::Result<double> version(const model::Host& h) const;
  // version(), refused with "error_wrong_esxi_version" outside 5 to 9.
  runtime::Result<double> validateVersion(const model::Host& h) const;

 private:
  // Steps shared by every per-host collection: version check, session,
  // vCenter flag and the host systems with `paths`.
  runtime::Result<HostFrame> openFrame(EndpointRun& run, const model::Host& h,
                                       const std::vector<std::string>& paths) const;

  // The run of `kind` over `hosts`, for the engine.
  KindRun kindRun(const std::string& tx, const KindDescriptor& kind,
                  std::shared_ptr<const HostList> hosts, std::size_t workers) const;

  // One host of a monitoring kind, with the warning for a host that has
  // no host system.
  runtime::Result<HostRecords> monitoringHost(const std::string& tx, const KindDescriptor& kind,
                                              EndpointRun& run, const model::Host& h) const;
  // The warning for a host of which a kind found no host system.
  void warnNoHostSystem(const std::string& tx, const char* kind, EndpointRun& run,
                        const model::Host& h) const;
  runtime::Result<KindRecords> monitoringAll(const std::string& tx, const KindDescriptor& kind);
  runtime::Result<RunReport> monitoringStreamed(const std::string& tx, const KindDescriptor& kind,
                                                const KindSink& sink);
  std::vector<model::NonVirtualizationData> collectedAll(
      const std::string& tx, const KindDescriptor& kind,
      const model::PerformanceCounterConfig& perf);
  RunReport collectedStreamed(const std::string& tx, const KindDescriptor& kind,
                              const model::PerformanceCounterConfig& perf, const KindSink& sink);
  runtime::Result<model::NonVirtualizationData> collectedHost(
      const std::string& tx, const KindDescriptor& kind, EndpointRun& run, const model::Host& h,
      const model::PerformanceCounterConfig& perf, vmware::NonVirtualizationMetrics& collector);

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
  const std::shared_ptr<CollectionEngine> engine_;
  const std::shared_ptr<vmware::Endpoints> endpoints_;
  const HostSource hosts_;
  // Ends when the facade goes.
  runtime::Context alive_;
  runtime::CancelFunc endAlive_;
};

}  // namespace vmwp::hosts
