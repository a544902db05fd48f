// A virtual machine's `summary` property (VirtualMachineSummary).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "vim/types/decoder.h"

namespace vmwp::vim::types {

struct VirtualMachineRuntimeInfo {
  std::optional<ManagedObjectReference> host;
  std::string connectionState;
  std::string powerState;  // poweredOn, poweredOff, suspended
  std::optional<Time> bootTime;
};

struct VirtualMachineGuestSummary {
  std::string guestId;
  std::string guestFullName;
  std::string toolsStatus;
  std::string toolsRunningStatus;
  std::string hostName;
  std::string ipAddress;
};

struct VirtualMachineConfigSummary {
  std::string name;
  bool template_ = false;  // the API's "template"
  std::string vmPathName;
  int32_t memorySizeMB = 0;
  int32_t numCpu = 0;
  int32_t numEthernetCards = 0;
  int32_t numVirtualDisks = 0;
  std::string uuid;
  std::string instanceUuid;
  std::string guestId;
  std::string guestFullName;
};

struct VirtualMachineStorageSummary {
  int64_t committed = 0;
  int64_t uncommitted = 0;
  int64_t unshared = 0;
};

// Omitted counters mean 0 in the API.
struct VirtualMachineQuickStats {
  int32_t overallCpuUsage = 0;
  int32_t guestMemoryUsage = 0;
  int32_t hostMemoryUsage = 0;
  int32_t uptimeSeconds = 0;
};

struct VirtualMachineSummary {
  std::optional<ManagedObjectReference> vm;
  std::optional<VirtualMachineRuntimeInfo> runtime;
  std::optional<VirtualMachineGuestSummary> guest;
  std::optional<VirtualMachineConfigSummary> config;
  std::optional<VirtualMachineStorageSummary> storage;
  std::optional<VirtualMachineQuickStats> quickStats;
  std::string overallStatus;  // gray, green, yellow, red
};

void Read(Decoder& d, pugi::xml_node node, VirtualMachineRuntimeInfo& out);
void Read(Decoder& d, pugi::xml_node node, VirtualMachineGuestSummary& out);
void Read(Decoder& d, pugi::xml_node node, VirtualMachineConfigSummary& out);
void Read(Decoder& d, pugi::xml_node node, VirtualMachineStorageSummary& out);
void Read(Decoder& d, pugi::xml_node node, VirtualMachineQuickStats& out);
void Read(Decoder& d, pugi::xml_node node, VirtualMachineSummary& out);

}  // namespace vmwp::vim::types
