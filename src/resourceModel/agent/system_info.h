// What the platform knows about an endpoint's machine: operating system,
// names and hardware identity. Every key is always written, so an empty
// text reads as "known to be unknown" on the platform side.
#pragma once

#include <string>

#include "json/record.h"
#include "json/time.h"

namespace vmwp::resourceModel::agent {

struct SystemInfo {
  json::Time TimestampUTC;
  std::string OSType;
  std::string OSName;
  std::string OSVersion;
  std::string OSSerialNumber;
  std::string HostName;
  std::string MACAddress;
  std::string ProcessorID;
  std::string ProcessorType;
  std::string HardDriveSerialNumber;
  std::string Memory;
  std::string MotherboardAdapter;
  std::string CDROMSerial;
  std::string LogicalDiskVolumeSerialNumber;
  std::string BiosSerial;
  // Under the key "virtualMachineIdentity": for an ESXi host, its hardware
  // UUID; for a vCenter, its instance UUID.
  std::string VirtualMachineUUID;
  std::string SystemManufacturerRef;
  std::string Mode;
  std::string EndpointType;

  static const json::Record<SystemInfo>& JsonRecord();

  friend bool operator==(const SystemInfo&, const SystemInfo&) = default;
};

}  // namespace vmwp::resourceModel::agent
