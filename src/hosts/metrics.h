// The metrics facade: the one object through which every broadcaster asks
// for monitoring data.
//
// The five classic operations return monitoring records of every host of
// the current host list, or an error only when that list is empty; a host
// that fails is logged and left out. The collector-based operations run the
// facade's collector over every host and never fail as a whole. Operations
// may run at the same time from different broadcaster tasks.
#pragma once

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
// stop), and the hosts not yet begun are skipped.
std::shared_ptr<Metrics> NewHostsMetrics(
    std::shared_ptr<vmware::NonVirtualizationMetrics> collector,
    runtime::Context stop = runtime::Context::Background());

}  // namespace vmwp::hosts
