// The generic performance collector: the counters an operator chose in the
// counter file, latest sample per instance, grouped by object and counter.
#pragma once

#include <memory>

#include "json/record.h"
#include "logger/log.h"
#include "resourceModel/performance/generic/performance.h"
#include "vmware/non_virtualization_metrics.h"

namespace vmwp::vmware::genericPerformance {

struct parentData {
  bool IsVCenter = false;
  resourceModel::performance::generic::Performance Collection;
  static const json::Record<parentData>& JsonRecord();
};

std::shared_ptr<NonVirtualizationMetrics> NewHostsGenericPerformance(
    std::shared_ptr<logger::Log> log);

}  // namespace vmwp::vmware::genericPerformance
