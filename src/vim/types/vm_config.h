// A virtual machine's `config` property (VirtualMachineConfigInfo): identity,
// virtual hardware with its devices, and the extra configuration options.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vim/types/common.h"
#include "vim/types/decoder.h"
#include "vim/types/vm_device.h"

namespace vmwp::vim::types {

struct VirtualHardware {
  int32_t numCPU = 0;
  int32_t numCoresPerSocket = 0;
  int32_t memoryMB = 0;
  std::vector<VirtualDevice> device;
};

struct VirtualMachineConfigInfo {
  std::string name;
  std::string guestFullName;
  std::string guestId;
  std::string version;
  std::string uuid;
  std::string instanceUuid;
  std::string locationId;
  bool template_ = false;  // the API's "template"
  std::string annotation;
  std::optional<Time> createDate;
  std::optional<VirtualHardware> hardware;
  std::vector<OptionValue> extraConfig;
};

void Read(Decoder& d, pugi::xml_node node, VirtualHardware& out);
void Read(Decoder& d, pugi::xml_node node, VirtualMachineConfigInfo& out);

}  // namespace vmwp::vim::types
