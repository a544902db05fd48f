// The VM performance collector: the counters of the counter file's
// "vmPerformancePaths", the latest real-time sample of each powered-on VM
// of the host, one generic performance record per VM named by its
// identity, all the host's VMs in one message.
#pragma once

#include <memory>
#include <vector>

#include "json/record.h"
#include "logger/log.h"
#include "resourceModel/performance/generic/performance.h"
#include "vmware/non_virtualization_metrics.h"

namespace vmwp::vmware::vmPerformance {

struct parentData {
  bool IsVCenter = false;
  // One per powered-on VM with data, in the order the host lists them.
  std::vector<resourceModel::performance::generic::Performance> Performances;
  static const json::Record<parentData>& JsonRecord();
};

std::shared_ptr<NonVirtualizationMetrics> NewVmPerformance(std::shared_ptr<logger::Log> log);

}  // namespace vmwp::vmware::vmPerformance
