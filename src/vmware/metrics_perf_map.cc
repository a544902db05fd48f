/*
 * Ties each host performance counter to the record field it fills. listPerformanceMetrics supplies
 * the names to query, and PerformanceMetricsMap pairs the same names with setters that store a
 * sample raw, in megabytes or as a memory-state word. The two must keep the same names, or a
 * counter is queried with no setter to store it.
 */
#include "vmware/metrics_perf_map.h"

namespace vmwp::vmware {

namespace {

// A setter storing the raw value, or the value in megabytes.
PerformanceSetter Raw(int64_t PerformanceMetrics::*field) {
  // The member pointer is captured by value, so the setter can outlive this call and serve any
  // record.
  return [field](PerformanceMetrics& m, int64_t v) { m.*field = v; };
}
PerformanceSetter InMB(int64_t PerformanceMetrics::*field) {
  return [field](PerformanceMetrics& m, int64_t v) { m.*field = KbToMB(v); };
}

}  // namespace

const std::vector<std::string>& listPerformanceMetrics() {
  static const std::vector<std::string> names = {
      "cpu.ready.summation",  "net.received.average",   "net.transmitted.average",
      "mem.active.average",   "mem.compressed.average", "mem.consumed.average",
      "mem.overhead.average", "mem.shared.average",     "mem.swapin.average",
      "mem.swapout.average",  "mem.swapused.average",   "mem.vmmemctl.average",
      "mem.state.latest",
  };
  return names;
}

int64_t KbToMB(int64_t kb) {
  // 1535 gives 1 and 1023 gives 0, so less than a megabyte is stored as zero.
  return kb / 1024;
}

std::string toMemoryStateV5(int64_t value) {
  switch (value) {
    case 0:
      return "high";
    case 1:
      return "soft";
    case 2:
      return "hard";
    case 3:
      return "low";
    default:
      return "unknown";
  }
}

std::string toMemoryStateV6(int64_t value) {
  switch (value) {
    case 0:
      return "high";
    case 1:
      return "clear";
    case 2:
      return "soft";
    case 3:
      return "hard";
    case 4:
      return "low";
    default:
      return "unknown";
  }
}

// The same number reads differently by version: 1 is "soft" for version 5 and "clear" for 7. A
// version between 5.5 and 6.0, such as 5.7, passes neither test and gives "unknown" for every
// value.
std::string toMemoryState(double version, int64_t value) {
  if (version <= 5.5) return toMemoryStateV5(value);
  if (version >= 6.0) return toMemoryStateV6(value);
  return "unknown";
}

std::map<std::string, PerformanceSetter> PerformanceMetricsMap(double version) {
  using M = PerformanceMetrics;
  return {
      {"cpu.ready.summation", Raw(&M::CPUReadySummation)},
      {"net.received.average", Raw(&M::NetBytesRx)},
      {"net.transmitted.average", Raw(&M::NetBytesTx)},
      {"mem.active.average", InMB(&M::MemoryActiveAverageMB)},
      {"mem.compressed.average", InMB(&M::MemoryCompressedAverageMB)},
      {"mem.consumed.average", InMB(&M::MemoryConsumedAverageMB)},
      {"mem.overhead.average", InMB(&M::MemoryOverheadAverageMB)},
      {"mem.shared.average", InMB(&M::MemorySharedAverageMB)},
      {"mem.swapin.average", InMB(&M::MemorySwapInAverageMB)},
      {"mem.swapout.average", InMB(&M::MemorySwapOutAverageMB)},
      {"mem.swapused.average", InMB(&M::MemorySwapUsedAverageMB)},
      {"mem.vmmemctl.average", InMB(&M::MemoryVmmemctlAverageMB)},
      {"mem.state.latest",
       [version](M& m, int64_t v) { m.MemoryState = toMemoryState(version, v); }},
  };
}

}  // namespace vmwp::vmware
