// The asset collection of the platform's data model: one machine described
// as a hardware and software asset.
//
// Only the JSON form is fixed; members mirror it key by key, in the order
// the keys are written. Lists and records of the model that the plugin never
// fills and that are left out when empty (drives, firewall, users, ...) are
// not declared: they could only ever be absent from what is sent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"
#include "json/time.h"

namespace vmwp::resourceModel::asset {

// AssetCollection holds at most one of these, in an optional. An empty string stands for a value
// that is not known.
struct AssetBios {
  std::string Product;
  std::string Manufacturer;
  std::string Version;
  std::string SerialNumber;
  std::string SmbiosVersion;
  static const json::Record<AssetBios>& JsonRecord();
};

struct PhysicalMemory {
  std::string Manufacturer;
  std::string SerialNumber;
  // The explicit 0 matters because this key is always written: without it a default-initialized
  // module would send an indeterminate number.
  uint64_t SizeBytes = 0;
  std::string ECC, Slot, Type, Speed, Status, PartNumber;
  uint64_t TotalWidth = 0;
  uint64_t DataWidth = 0;
  static const json::Record<PhysicalMemory>& JsonRecord();
};

// One element of AssetCollection::Networks, describing a single interface.
struct AssetNetwork {
  std::string Vendor;
  std::string Product;
  bool DhcpEnabled = false;
  std::string DhcpServer;
  // Kept apart from DhcpServer above; the same pairing of one value and a list recurs below for
  // the addresses, masks and gateways.
  std::vector<std::string> DhcpServers;
  // Neither lease time is optional, so an interface without a lease still sends both, with
  // whatever json::Time holds by default.
  json::Time DhcpLeaseObtained;
  json::Time DhcpLeaseExpires;
  std::vector<std::string> DnsServers;
  bool IPEnabled = false;
  std::string IPv4;
  std::vector<std::string> IPv4List;
  std::string IPv6;
  std::vector<std::string> IPv6List;
  std::string SubnetMask;
  std::vector<std::string> SubnetMasks;
  std::string DefaultIPGateway;
  std::vector<std::string> DefaultIPGateways;
  std::string MacAddress;
  std::string WinsPrimaryServer, WinsSecondaryServer;
  std::string LogicalName;
  int32_t InterfaceIndex = 0;
  // Wider than InterfaceIndex because a signed 32-bit number ends at 2147483647, which a fast
  // link's speed in bits per second exceeds.
  int64_t Speed = 0;
  std::string Version, IPv4IntfCname, IPv4NtSign;
  std::vector<std::string> EthMedoption;
  std::string EthMedSubtype, DhcpDomainname;
  int32_t DhcpLeaseDuration = 0;
  std::string DhcpMsgType, DhcpRouters, DhcpSubnetmask;
  static const json::Record<AssetNetwork>& JsonRecord();
};

struct AssetOs {
  std::string Product;
  std::string Manufacturer;
  std::string OsLanguage, SerialNumber;
  std::string Version;
  // Always sent. Unlike the strings around it, it has no empty state that would drop the key.
  json::Time InstallDate;
  std::string Type;
  std::string Arch;
  std::string ServicePack, OsInstalledDrive;
  std::string BuildNumber;
  std::string ProductID, ProductKey, BootVolume, BootMode, UserName, VirMem, BitKerExt,
      BootDuration, KernelVersion, ReleaseID, DisplayVersion;
  std::string InstallationType;
  static const json::Record<AssetOs>& JsonRecord();
};

struct AssetProcessor {
  std::string Product;
  int32_t NumberOfProcessors = 0;
  int32_t NumberOfCores = 0;
  // The only floating-point member of the record, so a fractional clock speed survives.
  double ClockSpeedMhz = 0;
  int32_t Family = 0;
  std::string Manufacturer;
  std::string ProcessorType;
  std::string SerialNumber;
  int32_t Level = 0;
  std::string L2Cache, L3Cache, BootRom;
  int32_t NumberOfLogicalProcessors = 0;
  std::string Version;
  static const json::Record<AssetProcessor>& JsonRecord();
};

struct AssetSystem {
  std::string Product;
  std::string Model;
  std::string TimeZone;
  std::string TimeZoneDescription;
  std::string SerialNumber;
  std::string SystemName;
  std::string Category, Domain;
  int32_t DomainRole = 0;
  // The optional separates two cases a plain vector would merge: no value is written as null,
  // while a list that is set but empty stays a list. A vector of 3 and 10 is sent as [3,10].
  std::optional<std::vector<int32_t>> ChassisTypes;
  std::string Chassis;
  std::string HypervisorName;
  std::string TimeZoneLocation;
  std::string SystemType;
  static const json::Record<AssetSystem>& JsonRecord();
};

// One element of AssetCollection::Services. The false and 0 defaults below are sent as they stand
// if they are not overwritten.
struct Service {
  std::string Name;
  std::string DisplayName;
  std::string ExecutablePath, StartupType;
  bool IsNewService = false;
  std::string ServiceStatus;
  std::string LogOnAs;
  bool StopEnableAction = false;
  bool DelayedAutoStart = false;
  // Unsigned, like the Windows DWORD that carries such codes, so 0x80070005 is sent as 2147942405
  // and not as a negative number.
  uint32_t Win32ExitCode = 0;
  uint32_t ServiceSpecificExitCode = 0;
  uint64_t WinServiceType = 0;
  static const json::Record<Service>& JsonRecord();
};

// Despite the plural name, one object describes one product; the collection keeps a vector of
// them.
struct SoftwareLicenses {
  std::string ProductName;
  std::string ProductID;
  std::string ProductKey;
  static const json::Record<SoftwareLicenses>& JsonRecord();
};

struct PCIDevice {
  std::string DeviceID;
  std::string DeviceName;
  std::string VendorName;
  std::string ID;
  static const json::Record<PCIDevice>& JsonRecord();
};

struct EndpointObjectReference {
  // These are left out when empty, unlike the two strings that follow.
  std::string EndpointID, ClientID, SiteID;
  std::string ReferenceName;
  std::string Type;
  static const json::Record<EndpointObjectReference>& JsonRecord();
};

// The root object. It owns its parts by value, so copying a collection copies each list and record
// in it.
struct AssetCollection {
  json::Time CreateTimeUTC;
  json::Time AgentInstalledUTC;
  std::string CreatedBy;
  std::string Name;
  std::string Type;
  std::string EndpointID, PartnerID, ClientID, SiteID, RegID;
  std::string FriendlyName;
  std::string RemoteAddress;
  std::string ResourceType;
  std::string EndpointType;
  // Optional because the key is always written: unset gives null, which differs from a list known
  // to be empty.
  std::optional<std::vector<std::string>> RolesFeatures;
  std::string SubResourceType;
  // Left unset, this drops the whole "bios" key; Os and System work the same way.
  std::optional<AssetBios> Bios;
  std::vector<PhysicalMemory> Memory;
  std::vector<AssetNetwork> Networks;
  std::optional<AssetOs> Os;
  std::vector<AssetProcessor> Processors;
  std::optional<AssetSystem> System;
  std::vector<Service> Services;
  // The asset:: qualifier is needed because the member has the same name as its type. Unqualified,
  // the name would change its meaning inside the class, which C++ does not allow.
  std::vector<asset::SoftwareLicenses> SoftwareLicenses;
  std::vector<PCIDevice> PCIDevices;
  std::string GatewayStatus;
  std::vector<std::string> Tags;
  std::string VirtualType;
  // Unset is sent as null. Tags, a plain vector, is dropped when empty instead.
  std::optional<std::vector<EndpointObjectReference>> References;
  static const json::Record<AssetCollection>& JsonRecord();
};

}  // namespace vmwp::resourceModel::asset
