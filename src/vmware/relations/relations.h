// The relations collector: a host and one related record per virtual
// machine, each carrying the guest's endpoint id from its extra
// configuration.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "json/record.h"
#include "logger/log.h"
#include "resourceModel/interasset/relation.h"
#include "vim/types/common.h"
#include "vmware/non_virtualization_metrics.h"

namespace vmwp::vmware::relations {

struct parentData {
  bool IsVCenter = false;
  resourceModel::interasset::Relation Collection;
  static const json::Record<parentData>& JsonRecord();
};

// The extra-configuration key that holds a guest's endpoint id.
inline constexpr const char* kEndpointIDKey = "guestinfo.KestramondeID";

// The trimmed text value of the endpoint-id option; empty when there is
// none or its value is not a text.
std::string getEndpointID(const std::vector<vim::types::OptionValue>& extraConfig);

std::shared_ptr<NonVirtualizationMetrics> NewRelations(std::shared_ptr<logger::Log> log);

}  // namespace vmwp::vmware::relations
