// The data kinds: one descriptor each, in one list that the broadcaster
// registry, the loops, the request routes, the configuration check, the
// delivery service's change test and the status route iterate.
//
// A kind is its descriptor, its collect function (a per-host collection for
// a kind of monitoring records, a collector for a kind of header-and-payload
// records), its record and its configuration fields (an interval under its
// key in "broadcastInterval", a broker path, an on-demand route). Nothing
// else names the kinds one by one: the facade's named operations forward to
// the descriptors they name.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "checksum/checksum.h"
#include "clock/clock.h"
#include "config/config.h"
#include "logger/log.h"
#include "model/host.h"
#include "model/non_virtualization_data.h"
#include "model/performance_counter_config.h"
#include "resourceModel/serverMonitoring/vmware/host_data.h"
#include "runtime/context.h"
#include "runtime/error.h"
#include "util/host_match.h"
#include "vim/session.h"
#include "vim/types/host.h"
#include "vmware/endpoint.h"
#include "vmware/metrics.h"
#include "vmware/non_virtualization_metrics.h"

namespace vmwp::hosts {

namespace monitoring = resourceModel::serverMonitoring::vmware;
using HostRecords = std::vector<std::shared_ptr<monitoring::HostData>>;

// How a kind's records are made and sent.
enum class KindFamily {
  kHostsInfo,    // the managed hosts' host-to-guest mapping, from the hosts service
  kVCenterInfo,  // the vCenters' information, from the vCenter service
  kMonitoring,   // monitoring records of a per-host collection, sent with the change test
  kCollected,    // a collector's header-and-payload records, always sent
};

// One host's start for a kind's collection: its API version, the session
// of its endpoint and the host systems that session sees with the kind's
// property paths.
struct HostFrame {
  double version = 0;
  std::shared_ptr<vim::Session> session;
  // The endpoint `session` is of (null in frames made without one).
  std::shared_ptr<vmware::Endpoint> endpoint;
  bool isVCenter = false;
  std::vector<vim::types::HostSystem> systems;
  util::AddressMatch addresses{""};  // how the host is told among `systems`
};

// What a monitoring kind's per-host collection works with.
struct MonitoringHost {
  const std::string& tx;
  const model::Host& host;
  const HostFrame& frame;
  // The host systems that are the host's, by the kind's selection rule.
  const std::vector<const vim::types::HostSystem*>& picked;
  const vmware::Metrics& vm;
  checksum::ChecksumServ& checksum;
  clock::Clock& clock;
  logger::Log& log;
  // Ends the collection's calls: the process's stop.
  const runtime::Context& stop;
  const char* recordType;

  // The record every picked host system starts from, of the kind's type.
  std::shared_ptr<monitoring::HostData> BaseRecord(const vim::types::HostSystem& hs) const;
};

using CollectHost = runtime::Result<HostRecords> (*)(const MonitoringHost&);
using NewCollector =
    std::shared_ptr<vmware::NonVirtualizationMetrics> (*)(std::shared_ptr<logger::Log>);

struct KindDescriptor {
  // The registry's key, and the kind's key in "broadcastInterval" (a kind
  // without an entry never runs).
  const char* key;
  KindFamily family;
  // The configuration's broker path of the kind's records; null: none.
  std::string config::BrokerPath::*brokerPath = nullptr;
  // The configuration's path of the kind's on-demand route; null: none.
  std::string config::PluginPath::*pluginPath = nullptr;
  // The host-system properties a host's collection reads. They hold
  // "config": a host is told among a vCenter's host systems by its
  // configuration's network addresses (KindsAreWellFormed checks it).
  std::vector<std::string> paths = {};
  // kMonitoring: the records' monitoring group type, which is also the
  // delivery service's metrics type and the checksum store's key.
  const char* recordType = "";
  // Unchanged records are held back until their snapshot interval passed.
  bool changeTested = false;
  // A host's event window is committed once the agent core took its
  // records, so a refused window is read again.
  bool commitsEventWindow = false;

  // kMonitoring: the per-host collection and which host systems it
  // reports for the host (util/host_match.h).
  CollectHost collectHost = nullptr;
  util::HostRule rule = util::HostRule::kOnlyOrMatching;
  // kCollected: makes the kind's collector.
  NewCollector newCollector = nullptr;
  // kCollected: the run loads the operator's counter configuration first,
  // and this list of it is the kind's (what the configuration check reads).
  bool readsCounterConfig = false;
  std::vector<model::PerformancePaths> model::PerformanceCounterConfig::*counterList = nullptr;

  // Off unless "broadcastInterval" names it, and quiet about it then: a
  // configuration that never asked for the kind is not one that lost it,
  // so its absence is logged at debug level and the check says nothing.
  bool optIn = false;

  // The kind as its warnings and busy-host lines name it (the generic
  // counters speak as host performance does).
  const char* logName = "";
  // Logged when the host list is empty: as the run's error (monitoring) or
  // with "HostNotFoundError" (collected).
  const char* noHosts = "";
  // A failed host, with its address and the error ("DataNotRetrivedErr").
  const char* failed = "";
  // The broadcaster's messages: before collecting (info or debug), after
  // handing the records on (info), and what wraps a failed run's error.
  const char* before = nullptr;
  bool beforeAtInfo = false;
  const char* after = nullptr;
  const char* errorText = nullptr;
};

// Every kind, in the order of their keys in the registry's documentation:
// "hostsInfo", "vcenterInfo", "performance", "services", "events",
// "sensors", "datastores", "asset", "systemstate", "hostsInventory",
// "relations", "hostsPerformance", "genericperformancecounterinfo"; then
// the opt-in "vmPerformance".
const std::vector<const KindDescriptor*>& Kinds();

// The kind of `key`; an unknown key is an error.
runtime::Result<const KindDescriptor*> FindKind(std::string_view key);

// The kinds the facade's named operations forward to.
const KindDescriptor& ServicesKind();
const KindDescriptor& PerformanceKind();
const KindDescriptor& EventsKind();
const KindDescriptor& SensorsKind();
const KindDescriptor& DatastoresKind();
const KindDescriptor& AssetKind();
const KindDescriptor& SystemstateKind();
const KindDescriptor& HostInventoryKind();
const KindDescriptor& RelationsKind();
const KindDescriptor& HostsPerformanceKind();
const KindDescriptor& GenericPerformanceKind();
const KindDescriptor& VmPerformanceKind();

// The broker path `kind` sends in its headers; empty for a kind without.
std::string BrokerPathOf(const config::BrokerPath& paths, const KindDescriptor& kind);

// What is wrong with `kinds` (the table, by default), one line each; empty
// when nothing is.
std::vector<std::string> KindsAreWellFormed(
    const std::vector<const KindDescriptor*>& kinds = Kinds());

// The per-host collections of the monitoring kinds (hosts/metrics_*.cc).
runtime::Result<HostRecords> servicesByHost(const MonitoringHost& c);
runtime::Result<HostRecords> performanceByHost(const MonitoringHost& c);
runtime::Result<HostRecords> eventsByHost(const MonitoringHost& c);
runtime::Result<HostRecords> datastoresByHost(const MonitoringHost& c);
runtime::Result<HostRecords> sensorsByHost(const MonitoringHost& c);

}  // namespace vmwp::hosts
