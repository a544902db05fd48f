// A host's `summary` property (HostListSummary).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "vim/types/common.h"
#include "vim/types/decoder.h"
#include "vim/types/host_runtime.h"

namespace vmwp::vim::types {

// The counts default to 0, so a consumer that divides by one of them, such as cores per package,
// has to check for 0 first.
struct HostHardwareSummary {
  std::string vendor;
  std::string model;
  std::string uuid;
  int64_t memorySize = 0;  // bytes
  std::string cpuModel;
  int32_t cpuMhz = 0;
  int32_t numCpuPkgs = 0;
  int32_t numCpuCores = 0;
  int32_t numCpuThreads = 0;
  int32_t numNics = 0;
  int32_t numHBAs = 0;
};

struct HostConfigSummary {
  std::string name;
  int32_t port = 0;
  std::optional<AboutInfo> product;
  bool vmotionEnabled = false;
};

// Omitted counters mean 0 in the API, so plain numbers are faithful here.
struct HostListSummaryQuickStats {
  int32_t overallCpuUsage = 0;     // MHz
  // Not in the unit of HostHardwareSummary::memorySize, which is in bytes: a usage of 4096 here
  // equals 4294967296 there, so convert before working out a percentage.
  int32_t overallMemoryUsage = 0;  // MB
  int32_t uptime = 0;              // seconds
};

// The nested parts are optional and have to be tested one by one. The plain fields cannot show
// absence: rebootRequired is false and the strings are empty when their elements are missing.
struct HostListSummary {
  std::optional<ManagedObjectReference> host;
  std::optional<HostHardwareSummary> hardware;
  std::optional<HostRuntimeInfo> runtime;
  std::optional<HostConfigSummary> config;
  std::optional<HostListSummaryQuickStats> quickStats;
  std::string overallStatus;
  bool rebootRequired = false;
  std::string managementServerIp;
  std::string currentEVCModeKey;
};

void Read(Decoder& d, pugi::xml_node node, HostHardwareSummary& out);
void Read(Decoder& d, pugi::xml_node node, HostConfigSummary& out);
void Read(Decoder& d, pugi::xml_node node, HostListSummaryQuickStats& out);
void Read(Decoder& d, pugi::xml_node node, HostListSummary& out);

}  // namespace vmwp::vim::types
