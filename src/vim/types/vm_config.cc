/*
 * Decodes a virtual machine's configuration, with its hardware and device list.
 * VirtualMachineConfigInfo is the entry point and passes the hardware element to the
 * VirtualHardware overload, which appends each device through the VirtualDevice overload.
 */
#include "vim/types/vm_config.h"

namespace vmwp::vim::types {

void Read(Decoder& d, pugi::xml_node node, VirtualHardware& out) {
  // A machine has tens of devices, each a sizeable record: room for all of
  // them at once, not a move of every one at each growth.
  size_t devices = 0;
  // The comparison adds 1 for a device and 0 for anything else, so children numCPU, device, device
  // give 2.
  ForEachElement(node, [&](std::string_view n, pugi::xml_node) { devices += n == "device"; });
  // The current size is included because reserve() takes a total capacity and Append adds behind
  // existing entries.
  out.device.reserve(out.device.size() + devices);
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "device") {
      Append(d, c, out.device);
    } else if (n == "numCPU") {
      out.numCPU = d.Int32(c);
    } else if (n == "numCoresPerSocket") {
      out.numCoresPerSocket = d.Int32(c);
    } else if (n == "memoryMB") {
      out.memoryMB = d.Int32(c);
    }
  });
}

void Read(Decoder& d, pugi::xml_node node, VirtualMachineConfigInfo& out) {
  ForEachElement(node, [&](std::string_view n, pugi::xml_node c) {
    if (n == "name") {
      out.name = Decoder::Str(c);
    } else if (n == "guestFullName") {
      out.guestFullName = Decoder::Str(c);
    } else if (n == "guestId") {
      out.guestId = Decoder::Str(c);
    } else if (n == "version") {
      out.version = Decoder::Str(c);
    } else if (n == "uuid") {
      out.uuid = Decoder::Str(c);
    } else if (n == "instanceUuid") {
      out.instanceUuid = Decoder::Str(c);
    } else if (n == "locationId") {
      out.locationId = Decoder::Str(c);
    } else if (n == "template") {
      // The trailing underscore is needed because template is a C++ keyword; the XML name has
      // none.
      out.template_ = d.Bool(c);
    } else if (n == "annotation") {
      out.annotation = Decoder::Str(c);
    } else if (n == "createDate") {
      out.createDate = d.DateTime(c);
    } else if (n == "hardware") {
      // Stays unset without a hardware element, so zero CPUs and no hardware data remain distinct.
      Read(d, c, out.hardware.emplace());
    } else if (n == "extraConfig") {
      Append(d, c, out.extraConfig);
    }
  });
}

}  // namespace vmwp::vim::types
