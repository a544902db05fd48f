// The operator's choice of performance counters ("vmware_perf_counter_cfg.json"
// beside the executable), read again on every run of the generic
// performance kind.
#pragma once

#include <string>
#include <vector>

#include "json/record.h"
#include "runtime/error.h"

namespace vmwp::model {

struct Path {
  // Counter group, for example "cpu"; also the object name reported.
  std::string Object;
  // Name and roll-up, for example "usage.average"; also the counter name
  // reported.
  std::string Counter;
  // Read, not used: every instance is collected.
  std::string Instance;
  // Read, not used: values are reported as 64-bit integers.
  std::string DataType;

  static const json::Record<Path>& JsonRecord();
};

struct PerformancePaths {
  std::string Type;  // read, not used
  model::Path Path;

  static const json::Record<PerformancePaths>& JsonRecord();
};

struct PerformanceCounterConfig {
  // The host counters of the generic performance kind.
  std::vector<model::PerformancePaths> PerformancePaths;
  // The VM counters of the VM performance kind: a list of its own, so that
  // a file written for the host counters keeps its meaning.
  std::vector<model::PerformancePaths> VmPerformancePaths;

  static const json::Record<PerformanceCounterConfig>& JsonRecord();
};

// Reads the counter file; implemented in config.
class PerfCfgService {
 public:
  virtual ~PerfCfgService() = default;
  virtual runtime::Result<PerformanceCounterConfig> GetPerformanceCounterConfig() const = 0;
};

}  // namespace vmwp::model
