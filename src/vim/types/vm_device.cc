/*
 * Decodes virtual devices, whose concrete type is given by an attribute and not by the element
 * name. A device first records its type and derives its kind from it, then reads the child
 * elements into one flat struct shared by all types. Backing and connection details go to their
 * own overloads.
 */
#include "vim/types/vm_device.h"

#include <array>

namespace vmwp::vim::types {

// Compares whole names, so the argument must be the bare type without a namespace prefix.
// VirtualVmxnet3 gives kEthernetCard, while an adapter type that is not listed gives kOther.
DeviceKind DeviceKindOf(std::string_view xsi_type) {
  static constexpr std::array<std::string_view, 9> kEthernet = {
      "VirtualEthernetCard", "VirtualE1000",        "VirtualE1000e",
      "VirtualPCNet32",      "VirtualVmxnet",       "VirtualVmxnet2",
      "VirtualVmxnet3",      "VirtualVmxnet3Vrdma", "VirtualSriovEthernetCard"};
  if (xsi_type == "VirtualDisk") return DeviceKind::kDisk;
  for (std::string_view t : kEthernet) {
    if (xsi_type == t) return DeviceKind::kEthernetCard;
  }
  return DeviceKind::kOther;
}

namespace {

// Flattens the nested port element into the backing itself. It takes no decoder because both
// fields are text.
void ReadPort(pugi::xml_node node, VirtualDeviceBackingInfo& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "switchUuid") {
      out.switchUuid = Decoder::Str(c);
    } else if (n == "portgroupKey") {
      out.portgroupKey = Decoder::Str(c);
    }
  });
}

}  // namespace

void Read(Decoder&, pugi::xml_node node, VirtualDeviceBackingInfo& out) {
  out.type = std::string(XsiType(node));
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "fileName") {
      out.fileName = Decoder::Str(c);
    } else if (n == "datastore") {
      out.datastore = DecodeMoRef(c);
    } else if (n == "deviceName") {
      out.deviceName = Decoder::Str(c);
    } else if (n == "network") {
      out.network = DecodeMoRef(c);
    } else if (n == "port") {
      ReadPort(c, out);
    }
  });
}

void Read(Decoder& d, pugi::xml_node node, VirtualDeviceConnectInfo& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "startConnected") {
      out.startConnected = d.Bool(c);
    } else if (n == "allowGuestControl") {
      out.allowGuestControl = d.Bool(c);
    } else if (n == "connected") {
      out.connected = d.Bool(c);
    } else if (n == "status") {
      out.status = Decoder::Str(c);
    }
  });
}

void Read(Decoder& d, pugi::xml_node node, VirtualDevice& out) {
  out.type = std::string(XsiType(node));
  // Must follow the assignment of type, which it reads; a device without a recognised type becomes
  // kOther.
  out.kind = DeviceKindOf(out.type);
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "key") {
      out.key = d.Int32(c);
    } else if (n == "deviceInfo") {
      Read(d, c, out.deviceInfo.emplace());
    } else if (n == "backing") {
      Read(d, c, out.backing.emplace());
    } else if (n == "connectable") {
      Read(d, c, out.connectable.emplace());
    } else if (n == "controllerKey") {
      out.controllerKey = d.Int32(c);
    } else if (n == "unitNumber") {
      // Optional because 0 is a valid unit number and must not be confused with a device that has
      // none.
      out.unitNumber = d.Int32(c);
    } else if (n == "capacityInKB") {
      // The two capacities are stored independently and neither is computed from the other. A 1
      // GiB disk is 1048576 here and 1073741824 in bytes; if only one is sent, the other stays 0.
      out.capacityInKB = d.Int64(c);
    } else if (n == "capacityInBytes") {
      out.capacityInBytes = d.Int64(c);
    } else if (n == "addressType") {
      out.addressType = Decoder::Str(c);
    } else if (n == "macAddress") {
      // Read whatever the kind, so an adapter classed as kOther still keeps its address.
      out.macAddress = Decoder::Str(c);
    }
  });
}

}  // namespace vmwp::vim::types
