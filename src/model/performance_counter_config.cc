/*
 * Ties the JSON keys of the counter file to the members of three nested records: the top one holds
 * two lists of entries, and each entry holds one path.
 */
#include "model/performance_counter_config.h"

namespace vmwp::model {

const json::Record<Path>& Path::JsonRecord() {
  // Built on the first call, which C++ makes safe between threads; later calls return the same
  // object.
  static const json::Record<Path> r(
      json::Field("object", &Path::Object), json::Field("counter", &Path::Counter),
      json::Field("instance", &Path::Instance), json::Field("datatype", &Path::DataType));
  return r;
}

const json::Record<PerformancePaths>& PerformancePaths::JsonRecord() {
  static const json::Record<PerformancePaths> r(json::Field("type", &PerformancePaths::Type),
                                                json::Field("path", &PerformancePaths::Path));
  return r;
}

const json::Record<PerformanceCounterConfig>& PerformanceCounterConfig::JsonRecord() {
  // Both lists share one element type, so a change to PerformancePaths affects both.
  static const json::Record<PerformanceCounterConfig> r(
      json::Field("performancePaths", &PerformanceCounterConfig::PerformancePaths),
      json::Field("vmPerformancePaths", &PerformanceCounterConfig::VmPerformancePaths));
  return r;
}

}  // namespace vmwp::model
