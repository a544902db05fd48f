/*
 * Decodes a host's hardware property: identity, BIOS, memory size and PCI devices. Single parts go
 * into optionals, which stay unset when the element is missing, while repeated elements are
 * appended in document order. All nested reads share one decoder, so a bad number in one PCI
 * device makes Decode return an error for the entire hardware record.
 */
#include "vim/types/host_hardware.h"

namespace vmwp::vim::types {

void Read(Decoder& d, pugi::xml_node node, HostSystemIdentificationInfo& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "identifierValue") {
      out.identifierValue = Decoder::Str(c);
    } else if (n == "identifierType") {
      Read(d, c, out.identifierType.emplace());
    }
  });
}

void Read(Decoder& d, pugi::xml_node node, HostSystemInfo& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "vendor") {
      out.vendor = Decoder::Str(c);
    } else if (n == "model") {
      out.model = Decoder::Str(c);
    } else if (n == "uuid") {
      out.uuid = Decoder::Str(c);
    } else if (n == "otherIdentifyingInfo") {
      // Each element adds one identifier. Its value and type stay paired, and nothing is copied
      // from here into serialNumber.
      Append(d, c, out.otherIdentifyingInfo);
    } else if (n == "serialNumber") {
      out.serialNumber = Decoder::Str(c);
    }
  });
}

void Read(Decoder& d, pugi::xml_node node, HostBIOSInfo& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "biosVersion") {
      out.biosVersion = Decoder::Str(c);
    } else if (n == "releaseDate") {
      // A malformed date still sets the optional, to the epoch, but the decoder then holds an
      // error.
      out.releaseDate = d.DateTime(c);
    } else if (n == "vendor") {
      out.vendor = Decoder::Str(c);
    }
  });
}

void Read(Decoder& d, pugi::xml_node node, HostPciDevice& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "id") {
      out.id = Decoder::Str(c);
    } else if (n == "classId") {
      out.classId = d.Int32(c);
    } else if (n == "vendorId") {
      // The sign is kept as sent: 0x8086 as a 16-bit number is 32902 - 65536 = -32634. Mask with
      // 0xFFFF to get the ID back before comparing or printing it; the same goes for the three IDs
      // below.
      out.vendorId = d.Int32(c);
    } else if (n == "deviceId") {
      out.deviceId = d.Int32(c);
    } else if (n == "subVendorId") {
      out.subVendorId = d.Int32(c);
    } else if (n == "subDeviceId") {
      out.subDeviceId = d.Int32(c);
    } else if (n == "vendorName") {
      out.vendorName = Decoder::Str(c);
    } else if (n == "deviceName") {
      out.deviceName = Decoder::Str(c);
    }
  });
}

void Read(Decoder& d, pugi::xml_node node, HostHardwareInfo& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "systemInfo") {
      Read(d, c, out.systemInfo.emplace());
    } else if (n == "memorySize") {
      // Bytes need 64 bits: 64 GiB is 68719476736, far beyond what Int32 accepts.
      out.memorySize = d.Int64(c);
    } else if (n == "pciDevice") {
      Append(d, c, out.pciDevice);
    } else if (n == "biosInfo") {
      Read(d, c, out.biosInfo.emplace());
    }
  });
}

}  // namespace vmwp::vim::types
