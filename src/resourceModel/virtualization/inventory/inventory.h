// The inventory records of the platform's virtualization data model: a host
// with its storage, virtual switches and cluster, and the guests on it
// (guest.h). Members mirror the JSON keys in order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"
#include "json/time.h"
#include "resourceModel/virtualization/inventory/guest.h"

namespace vmwp::resourceModel::virtualization::inventory {

struct ISCSI {
  std::string TargetName;
  std::string Status;
  std::vector<LUN> LUNs;
  static const json::Record<ISCSI>& JsonRecord();
};

struct Storage {
  std::vector<ISCSI> ISCSIs;
  std::vector<Datastore> Datastores;
  static const json::Record<Storage>& JsonRecord();
};

struct PhysicalNIC {
  std::string Key;
  std::string Name;
  std::string MAC;
  std::string Description;
  // The initialisers on the numeric and plain bool members matter: without them a
  // default-initialised record would hold indeterminate values there, whereas the strings and
  // vectors start empty by themselves.
  int32_t IfIndex = 0;
  uint64_t LinkSpeed = 0;
  std::string Status;
  std::string TeamName;
  std::string TeamingMode;
  std::string LoadBalancingMode;
  static const json::Record<PhysicalNIC>& JsonRecord();
};

struct PortGroup {
  std::string Key;
  std::string Name;
  static const json::Record<PortGroup>& JsonRecord();
};

struct Uplink {
  std::string Key;
  std::string Value;
  static const json::Record<Uplink>& JsonRecord();
};

struct UplinkPortGroup {
  std::string Name;
  std::vector<Uplink> Uplinks;
  static const json::Record<UplinkPortGroup>& JsonRecord();
};

struct VirtualSwitch {
  std::string Type;
  std::string Name;
  std::vector<PhysicalNIC> PhysicalNICs;
  std::vector<PortGroup> PortGroups;
  std::vector<UplinkPortGroup> UplinkPortGroups;
  bool AllowManagementOS = false;
  static const json::Record<VirtualSwitch>& JsonRecord();
};

struct ClusterState {
  std::string Name;
  std::string State;
  static const json::Record<ClusterState>& JsonRecord();
};

// Same shape as ClusterState but a type of its own, because a json::Record is bound to one C++
// type.
struct ClusterNode {
  std::string Name;
  std::string State;
  static const json::Record<ClusterNode>& JsonRecord();
};

struct CSV {
  std::string Name;
  // Byte counts need 64 bits: 1 TiB is 1,099,511,627,776, while a 32-bit count ends just below 4
  // GiB.
  uint64_t CapacityInBytes = 0;
  uint64_t FreeSpaceInBytes = 0;
  std::string Hostname;
  static const json::Record<CSV>& JsonRecord();
};

struct Cluster {
  std::string DataCenterName;
  std::string Name;
  // Three states: no value, false and true. `if (HAEnabled)` asks only whether a value is set, so
  // a stored false passes that test; look at the contained value as well. DPMEnabled and
  // DRSEnabled work the same way.
  std::optional<bool> HAEnabled;
  int32_t FailOverLevel = 0;
  std::string HostMonitoring;
  std::string VMMonitoring;
  std::optional<bool> DPMEnabled;
  std::optional<bool> DRSEnabled;
  std::string DRSBehaviour;
  int32_t VMotionRate = 0;
  int32_t TotalVmotions = 0;
  std::string EVCMode;
  std::vector<ClusterState> States;
  std::string QuorumPolicy;
  std::vector<ClusterNode> Nodes;
  std::vector<CSV> CSVs;
  static const json::Record<Cluster>& JsonRecord();
};

struct Host {
  std::string Name;
  std::string UUID;
  std::vector<VirtualSwitch> VirtualSwitches;
  // The inventory:: qualifier is required, since the member takes its type's name and an
  // unqualified use would change meaning within the class. std::optional also needs a complete
  // type, so Storage and Cluster must be defined above Host.
  std::optional<inventory::Storage> Storage;
  std::optional<inventory::Cluster> Cluster;
  static const json::Record<Host>& JsonRecord();
};

struct Inventory {
  std::optional<json::Time> CreateTimeUTC;
  std::string PartnerID, SiteID, ClientID, EndpointID;
  std::string HostType;
  std::optional<inventory::Host> Host;
  // Guests sit beside Host, not inside it, so the list can be filled while Host has no value.
  std::vector<Guest> Guests;
  static const json::Record<Inventory>& JsonRecord();
};

}  // namespace vmwp::resourceModel::virtualization::inventory
