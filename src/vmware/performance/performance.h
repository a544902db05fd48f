// The host performance collector: processor usage overall and per logical
// processor, physical memory, datastore space.
#pragma once

#include <memory>

#include "json/record.h"
#include "logger/log.h"
#include "resourceModel/performance/performance.h"
#include "vmware/non_virtualization_metrics.h"

namespace vmwp::vmware::performance {

struct parentData {
  bool IsVCenter = false;
  resourceModel::performance::PerformanceCollection Collection;
  static const json::Record<parentData>& JsonRecord();
};

std::shared_ptr<NonVirtualizationMetrics> NewHostsPerformance(std::shared_ptr<logger::Log> log);

}  // namespace vmwp::vmware::performance
