// A power-action request as the agent core sends it.
#pragma once

#include <string>

#include "json/record.h"

namespace vmwp::resourceModel::virtualization {

struct ManageActions {
  std::string Name;
  // UUID of the configured host that runs the machine.
  std::string UUID;
  std::string IPAddress;
  std::string HostType;
  std::string ActionType;
  std::string Timeout;
  std::string TransactionID;
  // The machine's config.instanceUuid.
  std::string InstanceID;
  std::string GuestName;
  std::string MachineName;
  std::string CreatedBy;

  static const json::Record<ManageActions>& JsonRecord();
};

}  // namespace vmwp::resourceModel::virtualization
