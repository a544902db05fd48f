// The ClusterComputeResource managed object with what the inventory reads of
// it: HA (DAS), DRS and DPM settings and the summary counters.
//
// Settings the server may leave unset (enabled flags) are optional: a
// cluster whose HA was never configured is not the same as one with HA off.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "runtime/error.h"
#include "vim/moref.h"
#include "vim/types/decoder.h"

namespace vmwp::vim::inventory {

struct ClusterDasConfigInfo {
  std::optional<bool> enabled;
  std::string vmMonitoring;    // vmMonitoringDisabled, vmMonitoringOnly, vmAndAppMonitoring
  std::string hostMonitoring;  // enabled, disabled
  int32_t failoverLevel = 0;
  std::optional<bool> admissionControlEnabled;
};

struct ClusterDrsConfigInfo {
  std::optional<bool> enabled;
  std::optional<bool> enableVmBehaviorOverrides;
  std::string defaultVmBehavior;  // manual, partiallyAutomated, fullyAutomated
  int32_t vmotionRate = 0;
};

struct ClusterDpmConfigInfo {
  std::optional<bool> enabled;
  std::string defaultDpmBehavior;  // manual, automated
  int32_t hostPowerActionRate = 0;
};

// The cluster's `configuration` (ClusterConfigInfo).
struct ClusterConfigInfo {
  std::optional<ClusterDasConfigInfo> dasConfig;
  std::optional<ClusterDrsConfigInfo> drsConfig;
};

// The `configurationEx` property, typed ComputeResourceConfigInfo in the
// schema; a cluster answers with ClusterConfigInfoEx, whose name `type`
// keeps.
struct ClusterConfigInfoEx {
  std::string type;
  std::string vmSwapPlacement;
  std::optional<ClusterDasConfigInfo> dasConfig;
  std::optional<ClusterDrsConfigInfo> drsConfig;
  std::optional<ClusterDpmConfigInfo> dpmConfigInfo;
};

// The `summary` property, typed ComputeResourceSummary in the schema; the
// cluster fields are filled when the server sends
// ClusterComputeResourceSummary.
struct ClusterComputeResourceSummary {
  std::string type;
  int32_t totalCpu = 0;     // MHz
  int64_t totalMemory = 0;  // bytes
  int32_t numCpuCores = 0;
  int32_t numCpuThreads = 0;
  int32_t effectiveCpu = 0;     // MHz
  int64_t effectiveMemory = 0;  // MB
  int32_t numHosts = 0;
  int32_t numEffectiveHosts = 0;
  std::string overallStatus;  // gray, green, yellow, red
  int32_t currentFailoverLevel = 0;
  int32_t numVmotions = 0;
  std::string currentEVCModeKey;
};

struct ClusterComputeResource {
  ManagedObjectReference self;
  std::optional<std::string> name;
  std::optional<ManagedObjectReference> parent;
  std::optional<ClusterComputeResourceSummary> summary;
  std::optional<ClusterConfigInfo> configuration;
  std::optional<ClusterConfigInfoEx> configurationEx;
  std::optional<std::vector<ManagedObjectReference>> host;
};

void Read(types::Decoder& d, pugi::xml_node node, ClusterDasConfigInfo& out);
void Read(types::Decoder& d, pugi::xml_node node, ClusterDrsConfigInfo& out);
void Read(types::Decoder& d, pugi::xml_node node, ClusterDpmConfigInfo& out);
void Read(types::Decoder& d, pugi::xml_node node, ClusterConfigInfo& out);
void Read(types::Decoder& d, pugi::xml_node node, ClusterConfigInfoEx& out);
void Read(types::Decoder& d, pugi::xml_node node, ClusterComputeResourceSummary& out);

// Paths: name, parent, summary, configuration, configurationEx, host.
runtime::Error SetProperty(ClusterComputeResource& cluster, std::string_view path,
                           pugi::xml_node val);

}  // namespace vmwp::vim::inventory
