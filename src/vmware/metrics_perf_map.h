// The thirteen host counters of the performance collection and how each
// sample lands in PerformanceMetrics.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "vmware/metrics_records.h"

namespace vmwp::vmware {

// Writes one field of the record from a counter's sample.
using PerformanceSetter = std::function<void(PerformanceMetrics&, int64_t)>;

// The counters' full names, in query order.
const std::vector<std::string>& listPerformanceMetrics();

// Kilobytes to megabytes, truncating toward zero.
int64_t KbToMB(int64_t kb);

// mem.state.latest in words. `version` is the API version's major number
// as the collections read it (5.5 reads as 5): the values were renumbered
// in 6.0, when "clear" was added.
std::string toMemoryState(double version, int64_t value);
std::string toMemoryStateV5(int64_t value);
std::string toMemoryStateV6(int64_t value);

// A fresh map from each counter of listPerformanceMetrics() to its setter.
std::map<std::string, PerformanceSetter> PerformanceMetricsMap(double version);

}  // namespace vmwp::vmware
