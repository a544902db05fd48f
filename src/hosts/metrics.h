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
// host holds back no other host's records: it waits for a host at most
// kHostPatience (hosts/host_workers.h) after the host began; a host still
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

// Where a streamed operation hands over one host's records (a classic
// kind: every record of the host, in order) or record (a collector kind).
// Called on the host's own task, for several hosts at once, and after the
// operation returned for a host it stopped waiting for.
using ClassicSink = std::function<void(model::Metrics)>;
using CollectedSink = std::function<void(model::NonVirtualizationData)>;

// The hosts a streamed run did not hand over by the time it returned.
struct RunReport {
  std::size_t busy = 0;     // still collecting: their records follow when they are done
  std::size_t skipped = 0;  // not begun: still busy with an earlier run of the kind
  friend bool operator==(const RunReport&, const RunReport&) = default;
};

class Metrics {
 public:
  virtual ~Metrics() = default;

  // Collector-based kinds: one entry per host that succeeded, in host-list
  // order.
  virtual std::vector<model::NonVirtualizationData> Asset(const std::string& transactionID) = 0;
  virtual std::vector<model::NonVirtualizationData> HostInventory(
      const std::string& transactionID) = 0;
  virtual std::vector<model::NonVirtualizationData> HostsGenericPerformance(
      const std::string& transactionID, const model::PerformanceCounterConfig& config) = 0;
  virtual std::vector<model::NonVirtualizationData> HostsPerformance(
      const std::string& transactionID) = 0;
  virtual std::vector<model::NonVirtualizationData> Relations(const std::string& transactionID) = 0;
  virtual std::vector<model::NonVirtualizationData> Systemstate(
      const std::string& transactionID) = 0;

  // Classic kinds.
  virtual runtime::Result<model::Metrics> Datastores(const std::string& transactionID) = 0;
  virtual runtime::Result<model::Metrics> Events(const std::string& transactionID) = 0;
  virtual runtime::Result<model::Metrics> HostServices(const std::string& transactionID) = 0;
  virtual runtime::Result<model::Metrics> Performance(const std::string& transactionID) = 0;
  virtual runtime::Result<model::Metrics> Sensors(const std::string& transactionID) = 0;

  // The streamed forms of the same operations (see above). The classic
  // ones fail, handing over nothing, where the whole answer fails.
  virtual RunReport Asset(const std::string& transactionID, const CollectedSink& sink) = 0;
  virtual RunReport HostInventory(const std::string& transactionID, const CollectedSink& sink) = 0;
  virtual RunReport HostsGenericPerformance(const std::string& transactionID,
                                            const model::PerformanceCounterConfig& config,
                                            const CollectedSink& sink) = 0;
  virtual RunReport HostsPerformance(const std::string& transactionID,
                                     const CollectedSink& sink) = 0;
  virtual RunReport Relations(const std::string& transactionID, const CollectedSink& sink) = 0;
  virtual RunReport Systemstate(const std::string& transactionID, const CollectedSink& sink) = 0;
  virtual runtime::Result<RunReport> Datastores(const std::string& transactionID,
                                                const ClassicSink& sink) = 0;
  virtual runtime::Result<RunReport> Events(const std::string& transactionID,
                                            const ClassicSink& sink) = 0;
  virtual runtime::Result<RunReport> HostServices(const std::string& transactionID,
                                                  const ClassicSink& sink) = 0;
  virtual runtime::Result<RunReport> Performance(const std::string& transactionID,
                                                 const ClassicSink& sink) = 0;
  virtual runtime::Result<RunReport> Sensors(const std::string& transactionID,
                                             const ClassicSink& sink) = 0;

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
};

// The facade over the current host list (hosts/current_hosts.h) and the
// vSphere metrics service. `collector` is the kind's collector for a
// collector-based facade and null for the classic facade (and the real-time
// listener's); a null collector makes the collector-based operations return
// no records. The collections' calls end when `stop` ends (the process's
// stop), and the hosts not yet begun are skipped; so do the hosts a
// streamed run stopped waiting for. The facades made here share which
// hosts their streamed runs left collecting, so that a facade built anew
// (a reload) skips them too.
// `endpoints` are the process's (the hosts service's); null gives the
// facade endpoints of its own.
std::shared_ptr<Metrics> NewHostsMetrics(
    std::shared_ptr<vmware::NonVirtualizationMetrics> collector,
    runtime::Context stop = runtime::Context::Background(),
    std::shared_ptr<vmware::Endpoints> endpoints = nullptr);

}  // namespace vmwp::hosts
