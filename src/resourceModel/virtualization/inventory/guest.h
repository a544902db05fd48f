// The guest records of the platform's virtualization data model: one
// virtual machine with its disks, networks, datastores and snapshots, and
// the datastore record hosts share with guests. Members mirror the JSON
// keys in order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"
#include "json/time.h"

namespace vmwp::resourceModel::virtualization::inventory {

struct LUN {
  std::string DiskName;
  int32_t NoOfPartition = 0;
  static const json::Record<LUN>& JsonRecord();
};

struct Datastore {
  std::string GUID;
  std::string Name;
  uint64_t CapacityInBytes = 0;
  uint64_t CommittedBytes = 0;
  uint64_t UncommittedBytes = 0;
  std::string Type;
  bool MultipleHostAccess = false;
  std::vector<LUN> LUNs;
  static const json::Record<Datastore>& JsonRecord();
};

struct OS {
  std::string Name;
  std::string Version;
  std::string BuildNumber;
  std::string ReleaseID;
  static const json::Record<OS>& JsonRecord();
};

struct Memory {
  uint64_t AllocatedBytes = 0;
  uint64_t StartupBytes = 0;
  uint64_t MinimumBytes = 0;
  uint64_t MaximumBytes = 0;
  std::string MemoryType;
  static const json::Record<Memory>& JsonRecord();
};

// An IP address kept in its 16-byte form (IPv4 mapped into IPv6), written
// as text: dotted quad for IPv4, the compressed form for IPv6, "" for an
// address that did not parse.
struct IP {
  bool valid = false;
  uint8_t bytes[16] = {};

  static IP Parse(std::string_view text);
  std::string String() const;
};

struct Network {
  std::string MacAddress;
  std::vector<IP> IPv4;
  std::vector<IP> IPv6;
  bool IPEnabled = false;
  std::string PortGroup;
  int64_t VlanID = 0;
  std::string VSwitchName;
  static const json::Record<Network>& JsonRecord();
};

struct Snapshot {
  std::string Name;
  std::string Description;
  std::string ID;
  json::Time CreateTime;
  std::vector<Snapshot> ChildSnapshots;
  std::string State;
  bool Quiesced = false;
  bool ReplaySupported = false;
  int64_t SizeInBytes = 0;
  static const json::Record<Snapshot>& JsonRecord();
};

struct Disk {
  std::string DiskPath;
  uint64_t CapacityInBytes = 0;
  uint64_t ConsumptionInBytes = 0;
  static const json::Record<Disk>& JsonRecord();
};

struct Guest {
  std::string InstanceID;
  std::string PartnerID, ClientID, SiteID, EndpointID;
  std::string GuestName;
  std::string MachineName, FriendlyName;
  std::string VMState;
  std::string VMStatus;
  uint64_t VMUptimeSeconds = 0;
  std::string DependentToolsInstalled;
  std::string DependentToolsRunning;
  std::string MorefId;
  std::optional<inventory::OS> OS;
  std::string VMGeneration;
  std::vector<Network> Networks;
  std::optional<inventory::Memory> Memory;
  int32_t NoOfvCPU = 0;
  std::vector<Datastore> Datastores;
  std::string VMPath;
  std::vector<Snapshot> Snapshots;
  std::vector<Snapshot> SnapshotsList;
  int32_t SnapshotsCount = 0;
  std::vector<Disk> Disks;
  static const json::Record<Guest>& JsonRecord();
};

}  // namespace vmwp::resourceModel::virtualization::inventory

namespace vmwp::json {

template <>
struct Codec<resourceModel::virtualization::inventory::IP> {
  using IP = resourceModel::virtualization::inventory::IP;
  static constexpr const char* kName = "IP";
  static void Write(Writer& w, const IP& ip) { w.String(ip.String()); }
  static runtime::Error Read(const Value& v, IP& out);
  static bool IsEmpty(const IP& ip) { return !ip.valid; }
};

}  // namespace vmwp::json
