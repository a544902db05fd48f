// The system-state collector: when an ESXi host last started.
#pragma once

#include <memory>

#include "json/record.h"
#include "logger/log.h"
#include "resourceModel/systemState/system_state.h"
#include "vmware/non_virtualization_metrics.h"

namespace vmwp::vmware::systemstate {

struct parentData {
  bool IsVCenter = false;
  resourceModel::systemState::SystemStateCollection Collection;
  static const json::Record<parentData>& JsonRecord();
};

std::shared_ptr<NonVirtualizationMetrics> NewSystemstate();

}  // namespace vmwp::vmware::systemstate
