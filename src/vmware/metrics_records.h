// The records the metrics service hands out besides vSphere objects: an
// event of the monitoring data, the credential a validation request carries
// and the performance fields the counter setters write.
//
// They belong to the data model; they live here until the data-model
// packages that send them exist, so their fields carry the data model's
// names.
#pragma once

#include <cstdint>
#include <string>

#include "json/time.h"

namespace vmwp::vmware {

// One vSphere event of a monitoring record.
struct Event {
  json::Time CreatedTimeUTC;
  std::string Category;  // never filled by the metrics service
  std::string Message;
};

// An endpoint and its credentials as a validation request names them.
struct Credential {
  int64_t Port = 0;
  std::string Protocol;
  std::string Address;
  std::string Username;
  std::string Password;
};

// The counter-based and summary-based performance fields of a host.
struct PerformanceMetrics {
  int64_t NetBytesRx = 0;
  int64_t NetBytesTx = 0;
  int64_t CPUCoresNum = 0;
  int64_t CPUUtilization = 0;
  int64_t CPUTotalCapacity = 0;
  int64_t CPUReadySummation = 0;
  int64_t MemoryUtilizationMB = 0;
  int64_t MemoryActiveAverageMB = 0;
  int64_t MemoryCompressedAverageMB = 0;
  int64_t MemoryConsumedAverageMB = 0;
  int64_t MemoryOverheadAverageMB = 0;
  int64_t MemorySharedAverageMB = 0;
  int64_t MemorySwapInAverageMB = 0;
  int64_t MemorySwapOutAverageMB = 0;
  int64_t MemorySwapUsedAverageMB = 0;
  int64_t MemoryVmmemctlAverageMB = 0;
  int64_t MemoryTotalCapacityMB = 0;
  std::string MemoryState;

  friend bool operator==(const PerformanceMetrics&, const PerformanceMetrics&) = default;
};

}  // namespace vmwp::vmware
