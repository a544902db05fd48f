// A host's `hardware` property (HostHardwareInfo): system identity, BIOS,
// memory and PCI devices.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vim/types/common.h"
#include "vim/types/decoder.h"

namespace vmwp::vim::types {

struct HostSystemIdentificationInfo {
  std::string identifierValue;
  std::optional<ElementDescription> identifierType;  // key such as "ServiceTag", "AssetTag"
};

struct HostSystemInfo {
  std::string vendor;
  std::string model;
  std::string uuid;
  std::vector<HostSystemIdentificationInfo> otherIdentifyingInfo;
  std::string serialNumber;
};

struct HostBIOSInfo {
  std::string biosVersion;
  std::optional<Time> releaseDate;
  std::string vendor;
};

struct HostPciDevice {
  std::string id;  // the PCI address, such as 0000:00:1f.2
  int32_t classId = 0;
  int32_t vendorId = 0;  // xsd:short: IDs of 0x8000 and above arrive negative
  int32_t deviceId = 0;
  int32_t subVendorId = 0;
  int32_t subDeviceId = 0;
  std::string vendorName;
  std::string deviceName;
};

struct HostHardwareInfo {
  std::optional<HostSystemInfo> systemInfo;
  int64_t memorySize = 0;  // bytes
  std::vector<HostPciDevice> pciDevice;
  std::optional<HostBIOSInfo> biosInfo;
};

void Read(Decoder& d, pugi::xml_node node, HostSystemIdentificationInfo& out);
void Read(Decoder& d, pugi::xml_node node, HostSystemInfo& out);
void Read(Decoder& d, pugi::xml_node node, HostBIOSInfo& out);
void Read(Decoder& d, pugi::xml_node node, HostPciDevice& out);
void Read(Decoder& d, pugi::xml_node node, HostHardwareInfo& out);

}  // namespace vmwp::vim::types
