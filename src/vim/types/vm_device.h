// Virtual hardware devices (config.hardware.device). The list is polymorphic:
// each <device> carries its concrete type in xsi:type. Disks and network
// adapters are the kinds read; every other device keeps its type name and
// the common fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "vim/types/common.h"
#include "vim/types/decoder.h"

namespace vmwp::vim::types {

enum class DeviceKind { kOther, kDisk, kEthernetCard };

// The backing's own fields, for the backing types that carry them: a file
// (disks: fileName, datastore), a standard network (deviceName, network) or
// a distributed port (port).
struct VirtualDeviceBackingInfo {
  std::string type;  // xsi:type, such as VirtualDiskFlatVer2BackingInfo
  std::string fileName;
  std::optional<ManagedObjectReference> datastore;
  std::string deviceName;
  std::optional<ManagedObjectReference> network;
  std::string switchUuid;
  std::string portgroupKey;
};

struct VirtualDeviceConnectInfo {
  bool startConnected = false;
  bool allowGuestControl = false;
  bool connected = false;
  std::string status;
};

struct VirtualDevice {
  std::string type;  // xsi:type, such as VirtualDisk or VirtualVmxnet3
  DeviceKind kind = DeviceKind::kOther;
  int32_t key = 0;
  std::optional<ElementDescription> deviceInfo;  // label such as "Hard disk 1"
  std::optional<VirtualDeviceBackingInfo> backing;
  std::optional<VirtualDeviceConnectInfo> connectable;
  int32_t controllerKey = 0;
  std::optional<int32_t> unitNumber;
  // VirtualDisk
  int64_t capacityInKB = 0;
  int64_t capacityInBytes = 0;
  // VirtualEthernetCard and its subtypes
  std::string addressType;
  std::string macAddress;
};

// The kind of a device from its xsi:type.
DeviceKind DeviceKindOf(std::string_view xsi_type);

void Read(Decoder& d, pugi::xml_node node, VirtualDeviceBackingInfo& out);
void Read(Decoder& d, pugi::xml_node node, VirtualDeviceConnectInfo& out);
void Read(Decoder& d, pugi::xml_node node, VirtualDevice& out);

}  // namespace vmwp::vim::types
