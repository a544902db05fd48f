// The result of a health check, and the record the host-down processor
// sends to the agent core. Every key is always written.
#pragma once

#include <string>

#include "json/record.h"
#include "json/time.h"
#include "resourceModel/vmware/types.h"

namespace vmwp::model {

struct HostStatus {
  resourceModel::vmware::HostType Type;
  resourceModel::vmware::EventType EventType;
  std::string UUID;
  std::string Hostname;
  resourceModel::vmware::HostState State;
  json::Time EventTimestampUtc;
  // The host part (host[:port]) of the probing client's session URL.
  std::string Address;
  // The failure's text; empty for a host that answered.
  std::string Error;

  static const json::Record<HostStatus>& JsonRecord();

  friend bool operator==(const HostStatus&, const HostStatus&) = default;
};

}  // namespace vmwp::model
