/*
 * Builds one memory record from properties already read from the host, without any call to the
 * server.
 */
#include "vmware/performance/memory/memory.h"

#include "vmware/collector_state.h"

namespace vmwp::vmware::performance::memory {

std::vector<resourceModel::performance::PerformanceMemory> GetMemory(
    const vim::types::HostSystem& host, const json::Time& now) {
  if (!host.hardware) return {};
  resourceModel::performance::PerformanceMemory m;
  m.CreateTimeUTC = now;
  m.CreatedBy = kCreatedBy;
  m.Name = "memory";
  m.Type = "performanceMemory";
  m.PhysicalTotalBytes = host.hardware->memorySize;
  if (host.summary && host.summary->quickStats) {
    // The quick stats count megabytes: 4096 << 20 is 4294967296 bytes. Widening to 64 bits first
    // keeps this from overflowing 32 bits.
    m.PhysicalInUseBytes = int64_t{host.summary->quickStats->overallMemoryUsage} << 20;
  }
  m.PhysicalAvailableBytes = m.PhysicalTotalBytes - m.PhysicalInUseBytes;
  return {m};
}

}  // namespace vmwp::vmware::performance::memory
