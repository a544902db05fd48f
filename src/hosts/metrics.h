// The metrics facade: the one object through which every broadcaster asks
// for monitoring data.
//
// The five classic operations return monitoring records of every host of
// the current host list, or an error only when that list is empty; a host
// that fails is logged and left out. The collector-based operations run the
// facade's collector over every host and never fail as a whole. Operations
// may run at the same time from different broadcaster tasks.
//
// Each operation comes in two forms. The whole answer (the request
// server's routes) waits for every host and returns the records in the
// host list's order. The streamed form (the broadcasters' runs) hands each
// host's records to a sink as soon as that host is done, so that a slow
// host holds back no other host's records: it waits for a host at most the
// policy's patience (hosts/collection_policy.h) after the host began; a host still
// collecting then goes on in a task of its own, which owns what it uses,
// hands its records to the sink when it is done and ends with the facade's
// stop context. A host still collecting from an earlier streamed run of the
// same kind is skipped, with a debug line.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/config.h"
#include "json/time.h"
#include "model/event_change_data.h"
#include "model/host.h"
#include "model/non_virtualization_data.h"
#include "model/performance_counter_config.h"
#include "resourceModel/virtualization/manage_actions.h"
#include "runtime/context.h"
#include "runtime/error.h"
#include "runtime/task.h"
#include "vmware/endpoint.h"
#include "vmware/non_virtualization_metrics.h"

namespace vmwp::resourceModel::serverMonitoring::vmware {
struct HostData;
}  // namespace vmwp::resourceModel::serverMonitoring::vmware

namespace vmwp::model {

// The result of a classic operation: one monitoring record per host that
// was collected.
struct Metrics {
  std::vector<std::shared_ptr<resourceModel::serverMonitoring::vmware::HostData>> Data;
};

}  // namespace vmwp::model

namespace vmwp::hosts {

struct KindDescriptor;
class CollectionEngine;

// What a kind's collection gave: a host's records, or a whole run's. A
// monitoring kind fills `monitoring` (every record of a host, in order), a
// collected kind `collected` (one record per host).
struct KindRecords {
  std::vector<std::shared_ptr<resourceModel::serverMonitoring::vmware::HostData>> monitoring;
  std::vector<model::NonVirtualizationData> collected;
};

// Where a streamed run hands over one host's records. Called on the host's
// own task, for several hosts at once, and after the run returned for a
// host it stopped waiting for.
using KindSink = std::function<void(KindRecords)>;
// The same for the named operations: a monitoring kind's host, a collected
// kind's record.
using ClassicSink = std::function<void(model::Metrics)>;
using CollectedSink = std::function<void(model::NonVirtualizationData)>;

// What a streamed run did with its hosts. The records of the hosts it did
// not hand over by the time it returned follow on their own.
struct RunReport {
  std::size_t busy = 0;     // still collecting: their records follow when they are done
  std::size_t skipped = 0;  // not begun: still busy with an earlier run of the kind
  friend bool operator==(const RunReport&, const RunReport&) = default;
};

class Metrics {
 public:
  virtual ~Metrics() = default;

  // Any kind of the table (hosts/kinds.h) with a per-host collection: the
  // whole answer (the request server's routes), which waits for every host
  // and keeps the host list's order, and the streamed form (the
  // broadcasters' runs, see above). A monitoring kind fails, handing over
  // nothing, when the host list is empty; a collected kind never fails.
  // `perf` is for the kinds that read the counter configuration.
  virtual runtime::Result<KindRecords> CollectAll(const KindDescriptor& kind,
                                                  const std::string& transactionID,
                                                  const model::PerformanceCounterConfig& perf) = 0;
  virtual runtime::Result<RunReport> CollectStreamed(const KindDescriptor& kind,
                                                     const std::string& transactionID,
                                                     const model::PerformanceCounterConfig& perf,
                                                     const KindSink& sink) = 0;

  // The named operations forward to those two.
  // Collector-based kinds: one entry per host that succeeded, in host-list
  // order.
  std::vector<model::NonVirtualizationData> Asset(const std::string& transactionID);
  std::vector<model::NonVirtualizationData> HostInventory(const std::string& transactionID);
  std::vector<model::NonVirtualizationData> HostsGenericPerformance(
      const std::string& transactionID, const model::PerformanceCounterConfig& config);
  std::vector<model::NonVirtualizationData> HostsPerformance(const std::string& transactionID);
  std::vector<model::NonVirtualizationData> Relations(const std::string& transactionID);
  std::vector<model::NonVirtualizationData> Systemstate(const std::string& transactionID);

  // Classic kinds.
  runtime::Result<model::Metrics> Datastores(const std::string& transactionID);
  runtime::Result<model::Metrics> Events(const std::string& transactionID);
  runtime::Result<model::Metrics> HostServices(const std::string& transactionID);
  runtime::Result<model::Metrics> Performance(const std::string& transactionID);
  runtime::Result<model::Metrics> Sensors(const std::string& transactionID);

  // The streamed forms of the same operations.
  RunReport Asset(const std::string& transactionID, const CollectedSink& sink);
  RunReport HostInventory(const std::string& transactionID, const CollectedSink& sink);
  RunReport HostsGenericPerformance(const std::string& transactionID,
                                    const model::PerformanceCounterConfig& config,
                                    const CollectedSink& sink);
  RunReport HostsPerformance(const std::string& transactionID, const CollectedSink& sink);
  RunReport Relations(const std::string& transactionID, const CollectedSink& sink);
  RunReport Systemstate(const std::string& transactionID, const CollectedSink& sink);
  runtime::Result<RunReport> Datastores(const std::string& transactionID, const ClassicSink& sink);
  runtime::Result<RunReport> Events(const std::string& transactionID, const ClassicSink& sink);
  runtime::Result<RunReport> HostServices(const std::string& transactionID,
                                          const ClassicSink& sink);
  runtime::Result<RunReport> Performance(const std::string& transactionID, const ClassicSink& sink);
  runtime::Result<RunReport> Sensors(const std::string& transactionID, const ClassicSink& sink);

  // Remembers `at` as the point where the next event window of the host at
  // `address` starts: an events record's window end once the agent core
  // accepted it, or the start of a first window that was not delivered.
  // Events itself remembers nothing, so a window that was never committed
  // is asked for again (from its old start) by the next run.
  virtual runtime::Error CommitEventWindow(const std::string& transactionID,
                                           const std::string& address, const json::Time& at) = 0;

  // Carries out a power action on a machine of a configured host, with its
  // own session that ends with the action. No error means the action was
  // carried out; the error's vmware::manage::FaultOf tells a missing host or
  // machine and a refused action from other failures. A facade that cannot
  // act says so.
  virtual runtime::Error HandlePowerAction(
      const std::string& transactionID,
      const resourceModel::virtualization::ManageActions& request);

  // Sets up a real-time event listener for every host of the current host
  // list, one host after the other, and starts each in a task of its own
  // that hands its changes to `eventChange` until `ctx` ends. Returns once
  // every listener is started (or has failed, which is logged). `listeners`,
  // when given, counts the started listener tasks until each has ended. A
  // facade that cannot listen starts nothing.
  virtual void StartRealTimeEventListener(const runtime::Context& ctx,
                                          const std::string& transactionID,
                                          model::EventChangeQueue eventChange,
                                          const config::BrokerPath& brokerPath,
                                          runtime::WaitGroup* listeners);

 private:
  runtime::Result<model::Metrics> classic(const KindDescriptor& kind, const std::string& tx);
  std::vector<model::NonVirtualizationData> collected(const KindDescriptor& kind,
                                                      const std::string& tx,
                                                      const model::PerformanceCounterConfig& perf);
  RunReport streamed(const KindDescriptor& kind, const std::string& tx,
                     const model::PerformanceCounterConfig& perf, const CollectedSink& sink);
  runtime::Result<RunReport> streamed(const KindDescriptor& kind, const std::string& tx,
                                      const ClassicSink& sink);
};

// The facade over a host list and the vSphere metrics service. `collector`
// is the kind's collector for a collector-based facade and null for the
// classic facade (and the real-time listener's); a null collector makes the
// collector-based operations return no records. The collections' calls end
// when `stop` ends (the process's stop), and the hosts not yet begun are
// skipped; so do the hosts a streamed run stopped waiting for.
// `endpoints` are the process's (the hosts service's); null gives the
// facade endpoints of its own. `engine` is the one the facade's runs share
// with other facades, so that a facade built anew (a reload) skips the hosts
// earlier ones left collecting (null: one of its own); `hosts` is where its
// runs take their hosts (null: the current host list).
std::shared_ptr<Metrics> NewHostsMetrics(
    std::shared_ptr<vmware::NonVirtualizationMetrics> collector,
    runtime::Context stop = runtime::Context::Background(),
    std::shared_ptr<vmware::Endpoints> endpoints = nullptr,
    std::shared_ptr<CollectionEngine> engine = nullptr,
    std::function<std::shared_ptr<const std::vector<model::Host>>()> hosts = nullptr);

}  // namespace vmwp::hosts
