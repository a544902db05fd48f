// The host inventory collector: one ESXi host as a virtualization host with
// its datastores, virtual switches, cluster and guests.
#pragma once

#include <memory>

#include "json/record.h"
#include "logger/log.h"
#include "resourceModel/virtualization/inventory/inventory.h"
#include "vmware/non_virtualization_metrics.h"

namespace vmwp::vmware::inventory {

struct parentData {
  bool IsVCenter = false;
  resourceModel::virtualization::inventory::Inventory Collection;
  static const json::Record<parentData>& JsonRecord();
};

std::shared_ptr<NonVirtualizationMetrics> NewHostInventory(std::shared_ptr<logger::Log> log);

}  // namespace vmwp::vmware::inventory
