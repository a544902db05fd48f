// A host's physical memory as a performance record.
#pragma once

#include <vector>

#include "json/time.h"
#include "resourceModel/performance/performance.h"
#include "vim/types/host.h"

namespace vmwp::vmware::performance::memory {

// One record from hardware.memorySize and the quick stats' memory usage;
// none when the host system has no hardware property.
std::vector<resourceModel::performance::PerformanceMemory> GetMemory(
    const vim::types::HostSystem& host, const json::Time& now);

}  // namespace vmwp::vmware::performance::memory
