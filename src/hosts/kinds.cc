/*
 * Holds the constant table of data kinds and the few functions that read it. Each descriptor ties
 * a key to its family, configuration members, host property paths, messages and the function that
 * collects its records, so code that walks the list needs no branch per kind. Kinds gathers the
 * addresses of the descriptors, FindKind searches that list by key, and the named accessors return
 * the same objects without a search. KindsAreWellFormed tests the rules the compiler cannot, such
 * as unique keys and the fields a family requires. BaseRecord is the one piece used during a
 * collection: it fills the fields that monitoring records have in common.
 */
#include "hosts/kinds.h"

#include <algorithm>

#include "vmware/asset/asset.h"
#include "vmware/genericPerformance/generic_performance.h"
#include "vmware/host_names.h"
#include "vmware/inventory/inventory.h"
#include "vmware/performance/performance.h"
#include "vmware/relations/relations.h"
#include "vmware/systemstate/systemstate.h"
#include "vmware/vmPerformance/vm_performance.h"

namespace vmwp::hosts {

using B = config::BrokerPath;
using P = config::PluginPath;
using F = KindFamily;

namespace {

// Adapts the systemstate factory, called here without arguments, to the NewCollector signature,
// which passes a logger. The logger is dropped, so the descriptor can hold a plain function
// pointer like the other collected kinds.
std::shared_ptr<vmware::NonVirtualizationMetrics> NewSystemstate(std::shared_ptr<logger::Log>) {
  return vmware::systemstate::NewSystemstate();
}

}  // namespace

// Makes a fresh record on every call, so a collection can fill one for each picked host system
// without touching another. UUID, RegID and address come from the managed host, not from `hs`: two
// systems picked for one host give records with the same identity that may differ only in
// HostName.
std::shared_ptr<monitoring::HostData> MonitoringHost::BaseRecord(
    const vim::types::HostSystem& hs) const {
  auto rec = std::make_shared<monitoring::HostData>();
  rec->IsVCenter = frame.isVCenter;
  rec->HostName = vmware::GetNameByIPs(hs);
  rec->UUID = host.UUID;
  rec->RegID = host.RegID;
  rec->IPAddress = host.Address;
  // Comes from the kind's descriptor, so a services collection yields "VMWareServices" here. The
  // delivery service and the checksum store go by the same string, so changing it in the table
  // changes all three.
  rec->MonitoringGroupType = recordType;
  return rec;
}

namespace {

// The hosts and vCenter information come from their own services, so these two entries leave the
// collection fields at their defaults. KindsAreWellFormed tests only their keys for that reason,
// and BrokerPathOf gives an empty string for them.
const KindDescriptor kHostsInfo{
    .key = "hostsInfo", .family = F::kHostsInfo, .pluginPath = &P::Hosts};
const KindDescriptor kVCenterInfo{.key = "vcenterInfo", .family = F::kVCenterInfo};

// Designated initializers must follow the order in which KindDescriptor declares its fields, here
// and in the entries below. A field left out keeps the default from the header: this kind has no
// message before collecting and is not change-tested.
const KindDescriptor kPerformance{
    .key = "performance",
    .family = F::kMonitoring,
    .brokerPath = &B::Performance,
    .pluginPath = &P::Performance,
    .paths = {"summary", "config"},
    .recordType = "VMWarePerformance",
    .collectHost = performanceByHost,
    .rule = util::HostRule::kOnlyOrMatching,
    .logName = "performance",
    .noHosts = "no hosts found for monitoring performance broadcaster",
    .failed = "Unable to fetch Performance Data for host with IP %s,error : %v",
    .after = "hosts-performance-broadcaster: message sent successfully",
    .errorText = "failed to get performance information"};

// Change-tested, like datastores: a run that finds the same services again may send nothing for
// the host until the snapshot interval has passed. The other monitoring kinds leave the flag
// false.
const KindDescriptor kServices{
    .key = "services",
    .family = F::kMonitoring,
    .brokerPath = &B::Service,
    .pluginPath = &P::HostServices,
    .paths = {"config"},
    .recordType = "VMWareServices",
    .changeTested = true,
    .collectHost = servicesByHost,
    .rule = util::HostRule::kEachMatchingAddress,
    .logName = "services",
    .noHosts = "no hosts found for monitoring service broadcaster",
    .failed = "Unable to fetch Services Data for host with IP %s,error : %v",
    .after = "hosts-services-broadcaster: message sent successfully",
    .errorText = "failed to get services information"};

// The one kind that commits an event window. It stays out of the change test, which is for records
// that describe a lasting state.
const KindDescriptor kEvents{.key = "events",
                             .family = F::kMonitoring,
                             .brokerPath = &B::Event,
                             .pluginPath = &P::Events,
                             .paths = {"config"},
                             .recordType = "VMWareEvent",
                             .commitsEventWindow = true,
                             .collectHost = eventsByHost,
                             .rule = util::HostRule::kEachMatchingAddress,
                             .logName = "events",
                             .noHosts = "no hosts found for monitoring events broadcaster",
                             .failed = "Unable to fetch Events Data for host with IP %s,error : %v",
                             .before = "hosts-events-broadcaster: sending metrics information...",
                             .after = "hosts-events-broadcaster: message sent successfully",
                             .errorText = "failed to get events information"};

// Reads "runtime" besides "config"; the latter is needed even where a collection makes no other
// use of it, because it tells which of a vCenter's systems is the host.
const KindDescriptor kSensors{
    .key = "sensors",
    .family = F::kMonitoring,
    .brokerPath = &B::Sensor,
    .pluginPath = &P::Sensors,
    .paths = {"runtime", "config"},
    .recordType = "VMWareSensor",
    .collectHost = sensorsByHost,
    .rule = util::HostRule::kEachMatchingAddress,
    .logName = "sensors",
    .noHosts = "no hosts found for monitoring sensors broadcaster",
    .failed = "Unable to fetch Sensors Data for host with IP %s,error : %v",
    .after = "hosts-sensors-broadcaster: message sent successfully",
    .errorText = "failed to get sensors information"};

// Leaves `after` null, which a monitoring kind may do; code that logs the message has to allow for
// null. A collected kind without it would be reported by KindsAreWellFormed.
const KindDescriptor kDatastores{
    .key = "datastores",
    .family = F::kMonitoring,
    .brokerPath = &B::Datastore,
    .pluginPath = &P::Datastores,
    .paths = {"config", "datastore"},
    .recordType = "VMWareDatastore",
    .changeTested = true,
    .collectHost = datastoresByHost,
    .rule = util::HostRule::kOnlyOrMatching,
    .logName = "datastores",
    .noHosts = "no hosts found for monitoring datastores broadcaster",
    .failed = "Unable to fetch Datastores Data for host with IP %s,error : %v",
    .before = "hosts-datastores-broadcaster: sending metrics information...",
    .errorText = "failed to get datastores information"};

// The first of the collected kinds. They set newCollector in place of collectHost and leave
// recordType, rule and errorText at their defaults, since those fields serve the monitoring
// family.
const KindDescriptor kAsset{.key = "asset",
                            .family = F::kCollected,
                            .brokerPath = &B::Asset,
                            .pluginPath = &P::Asset,
                            .paths = {"summary", "config", "hardware"},
                            .newCollector = vmware::asset::NewAsset,
                            .logName = "asset",
                            .noHosts = "no hosts found for monitoring assets broadcaster",
                            .failed = "Unable to fetch Asset Data for host with IP %s,error : %v",
                            .before = "asset-info-broadcaster: retrieving asset information...",
                            .after = "asset-info-broadcaster: Processing Completed"};

const KindDescriptor kSystemstate{
    .key = "systemstate",
    .family = F::kCollected,
    .brokerPath = &B::Systemstate,
    .pluginPath = &P::Systemstate,
    .paths = {"runtime", "config"},
    .newCollector = NewSystemstate,
    .logName = "systemstate",
    .noHosts = "no hosts found for monitoring systemstate broadcaster",
    .failed = "Unable to fetch Systemstate Data for host with IP %s,error : %v",
    .before = "systemstate-broadcaster: retrieving systemstate information...",
    .after = "systemstate-broadcaster: Processing Completed"};

// Has the longest property list of the table, six paths. Each path adds to what is fetched for
// every host system the session sees, so a path belongs here only if the collector reads it.
const KindDescriptor kHostInventory{
    .key = "hostsInventory",
    .family = F::kCollected,
    .brokerPath = &B::HostsInventory,
    .pluginPath = &P::HostsInventory,
    .paths = {"summary", "config", "hardware", "datastore", "vm", "network"},
    .newCollector = vmware::inventory::NewHostInventory,
    .logName = "hostsInventory",
    .noHosts = "no hosts found for monitoring hostsInventory broadcaster",
    .failed = "Unable to fetch host inventory Data for host with IP %s,error : %v",
    .before = "host-inventory-broadcaster: retrieving host inventory information...",
    .after = "host-inventory-broadcaster: Processing Completed"};

const KindDescriptor kRelations{
    .key = "relations",
    .family = F::kCollected,
    .brokerPath = &B::Relations,
    .pluginPath = &P::Relations,
    .paths = {"summary", "config", "hardware", "vm"},
    .newCollector = vmware::relations::NewRelations,
    .logName = "relations",
    .noHosts = "no hosts found for monitoring relations broadcaster",
    .failed = "Unable to fetch host-guest mapping for host with IP %s,error : %v",
    .before = "relations-broadcaster: retrieving host-guest mapping...",
    .after = "relations-broadcaster: Processing Completed"};

// Loads no counter file: readsCounterConfig stays false and counterList null, a pair that
// KindsAreWellFormed accepts. The generic counters share this kind's logName, so only the key
// tells the two apart.
const KindDescriptor kHostsPerformance{
    .key = "hostsPerformance",
    .family = F::kCollected,
    .brokerPath = &B::HostsPerformance,
    .pluginPath = &P::HostsPerformance,
    .paths = {"summary", "config", "hardware", "datastore"},
    .newCollector = vmware::performance::NewHostsPerformance,
    .logName = "hostsPerformance",
    .noHosts = "no hosts found for monitoring hostsPerformance broadcaster",
    .failed = "Unable to fetch host performance metric mapping for host with IP %s,error : %v",
    .before = "hostsPerformance-info-broadcaster: Processing Started",
    .beforeAtInfo = true,
    .after = "hostsPerformance-info-broadcaster: Processing Completed"};

// Reads what host performance reads and reports as it does.
const KindDescriptor kGenericPerformance{
    .key = "genericperformancecounterinfo",
    .family = F::kCollected,
    .brokerPath = &B::GenericPerfBroker,
    .pluginPath = &P::GenericPerf,
    .paths = {"summary", "config", "hardware", "datastore"},
    .newCollector = vmware::genericPerformance::NewHostsGenericPerformance,
    .readsCounterConfig = true,
    .counterList = &model::PerformanceCounterConfig::PerformancePaths,
    .logName = "hostsPerformance",
    .noHosts = "no hosts found for monitoring hostsPerformance broadcaster",
    .failed = "Unable to fetch host performance metric mapping for host with IP %s,error : %v",
    .before = "hostsGenericPerformance-info-broadcaster: Processing Started",
    .beforeAtInfo = true,
    .after = "hostsGenericPerformance-info-broadcaster: Processing Completed"};

// The VMs of each host, counters from their own list of the counter file.
// Only "config" of the host is read: its VMs are listed through the host
// itself, so that one removed since is not asked for.
const KindDescriptor kVmPerformance{
    .key = "vmPerformance",
    .family = F::kCollected,
    .brokerPath = &B::VmPerformance,
    .pluginPath = &P::VmPerformance,
    .paths = {"config"},
    .newCollector = vmware::vmPerformance::NewVmPerformance,
    .readsCounterConfig = true,
    .counterList = &model::PerformanceCounterConfig::VmPerformancePaths,
    .optIn = true,
    .logName = "vmPerformance",
    .noHosts = "no hosts found for monitoring vmPerformance broadcaster",
    .failed = "Unable to fetch VM performance metrics for host with IP %s,error : %v",
    .before = "vmPerformance-broadcaster: Processing Started",
    .beforeAtInfo = true,
    .after = "vmPerformance-broadcaster: Processing Completed"};

}  // namespace

// Built on the first call and kept for the life of the process; the language makes that first call
// thread-safe. It stores addresses, not copies, so an entry found here is the very object an
// accessor returns. A new descriptor has to be added to this list as well, or neither FindKind nor
// the default check sees it. Don't read the entries from another file's static initializer, since
// their path vectors may not be constructed yet.
const std::vector<const KindDescriptor*>& Kinds() {
  static const std::vector<const KindDescriptor*> kinds{
      &kHostsInfo,          &kVCenterInfo,  &kPerformance,
      &kServices,           &kEvents,       &kSensors,
      &kDatastores,         &kAsset,        &kSystemstate,
      &kHostInventory,      &kRelations,    &kHostsPerformance,
      &kGenericPerformance, &kVmPerformance};
  return kinds;
}

// Compares the text exactly, capitals included: "events" finds its kind, "Events" gives the error.
// The pointer returned refers to a constant of this file, so it stays valid and the caller must
// not free it.
runtime::Result<const KindDescriptor*> FindKind(std::string_view key) {
  for (const KindDescriptor* kind : Kinds()) {
    if (key == kind->key) return kind;
  }
  return runtime::Error::New("no data kind \"" + std::string(key) + "\"");
}

// This and the accessors below name their descriptor directly, so unlike FindKind they cannot fail
// and a renamed key does not affect them.
const KindDescriptor& ServicesKind() {
  return kServices;
}
const KindDescriptor& PerformanceKind() {
  return kPerformance;
}
const KindDescriptor& EventsKind() {
  return kEvents;
}
const KindDescriptor& SensorsKind() {
  return kSensors;
}
const KindDescriptor& DatastoresKind() {
  return kDatastores;
}
const KindDescriptor& AssetKind() {
  return kAsset;
}
const KindDescriptor& SystemstateKind() {
  return kSystemstate;
}
const KindDescriptor& HostInventoryKind() {
  return kHostInventory;
}
const KindDescriptor& RelationsKind() {
  return kRelations;
}
const KindDescriptor& HostsPerformanceKind() {
  return kHostsPerformance;
}
const KindDescriptor& GenericPerformanceKind() {
  return kGenericPerformance;
}
const KindDescriptor& VmPerformanceKind() {
  return kVmPerformance;
}

// The descriptor stores which member of BrokerPath to read, not its value, so one constant table
// serves whatever configuration is passed in. For the asset kind the result is a copy of
// `paths.Asset`.
std::string BrokerPathOf(const config::BrokerPath& paths, const KindDescriptor& kind) {
  return kind.brokerPath == nullptr ? std::string() : paths.*(kind.brokerPath);
}

// Gathers every finding instead of stopping at the first, so one kind may add several lines, each
// starting with its key. The list is a parameter, which lets a caller check entries other than the
// built-in ones; its pointers must not be null.
std::vector<std::string> KindsAreWellFormed(const std::vector<const KindDescriptor*>& kinds) {
  std::vector<std::string> wrong;
  auto say = [&](const KindDescriptor& k, const std::string& what) {
    wrong.push_back(std::string(k.key) + ": " + what);
  };
  for (const KindDescriptor* k : kinds) {
    // True for both families that collect per host, not for kCollected alone.
    const bool collected = k->family == F::kMonitoring || k->family == F::kCollected;
    // The count includes the entry itself, so 1 means unique. Two entries sharing a key each count
    // 2 and are both reported. The keys are wrapped in string_view because comparing the bare
    // pointers would compare addresses, not text.
    if (std::count_if(kinds.begin(), kinds.end(), [&](const KindDescriptor* o) {
          return std::string_view(o->key) == k->key;
        }) != 1) {
      say(*k, "the key is not unique");
    }
    if (!collected) continue;
    if (std::find(k->paths.begin(), k->paths.end(), "config") == k->paths.end()) {
      say(*k, "its property paths lack \"config\", which tells a host among a vCenter's");
    }
    if (k->brokerPath == nullptr) say(*k, "no broker path");
    // These three default to "", so a forgotten one shows as an empty string. The test reads the
    // first character, so an entry must not set them to null.
    if (*k->noHosts == '\0' || *k->failed == '\0' || *k->logName == '\0')
      say(*k, "a message is missing");
    // A function or errorText left out is null, while a recordType left out is "", hence the two
    // forms of test.
    if (k->family == F::kMonitoring &&
        (k->collectHost == nullptr || *k->recordType == '\0' || k->errorText == nullptr)) {
      say(*k, "a monitoring kind needs a per-host collection, a record type and an error text");
    }
    if (k->family == F::kCollected &&
        (k->newCollector == nullptr || k->before == nullptr || k->after == nullptr)) {
      say(*k, "a collected kind needs a collector and its two messages");
    }
    // Unequal when just one of the two is set. The VM performance kind has true and a list, so it
    // passes; true with a null list, or a list with false, adds a line.
    if (k->readsCounterConfig != (k->counterList != nullptr)) {
      say(*k, "a kind reads a list of the counter file exactly when it loads the file");
    }
  }
  return wrong;
}

}  // namespace vmwp::hosts
