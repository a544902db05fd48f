// The asset collector: one ESXi host as a hardware and software asset.
#pragma once

#include <memory>

#include "json/record.h"
#include "logger/log.h"
#include "resourceModel/asset/asset.h"
#include "vmware/non_virtualization_metrics.h"

namespace vmwp::vmware::asset {

// What GetData encodes: "isVCenter" followed by the collection's own keys.
struct parentData {
  bool IsVCenter = false;
  resourceModel::asset::AssetCollection Collection;
  static const json::Record<parentData>& JsonRecord();
};

// The asset collector, logging to `log`.
std::shared_ptr<NonVirtualizationMetrics> NewAsset(std::shared_ptr<logger::Log> log);

}  // namespace vmwp::vmware::asset
